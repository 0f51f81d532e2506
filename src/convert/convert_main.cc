/*
 * Passes the arguments after the program name to Run_conversion and returns its status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "convert/convert_command.h"

int main(int argc, char** argv) {
  return qen::Run_conversion(std::vector<std::string>(argv + 1, argv + argc),
                             stdout, stderr);
}
