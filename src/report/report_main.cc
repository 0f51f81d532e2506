/*
 * Passes the words after the program's name to Run_report and exits with its status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "report/report_command.h"

int main(int argc, char** argv) {
  return qen::Run_report(std::vector<std::string>(argv + 1, argv + argc),
                         stdout, stderr);
}
