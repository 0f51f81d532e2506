/*
 * Hands the arguments after the program name to qen::Run and returns its status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "run/driver.h"

int main(int argc, char** argv) {
  return qen::Run(std::vector<std::string>(argv + 1, argv + argc), stdout,
                  stderr);
}
