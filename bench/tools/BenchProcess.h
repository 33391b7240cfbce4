#pragma once

#include <string>
#include <vector>

// Runs a program with its output discarded and gives its wall-clock time in seconds, or a
// negative value when it could not run or did not exit with 0 or 1.
double timedRun(const std::string& program, const std::vector<std::string>& args);

// The wall-clock and processor seconds (user and system, of the program and every process it
// waited for) of one run; negative when it could not run or did not exit with 0 or 1.
struct ProcessTimes {
  double wallSeconds = -1;
  double cpuSeconds = -1;
  int exitCode = -1;  // -1: it could not run or did not exit
};
ProcessTimes timedRunWithCpu(const std::string& program, const std::vector<std::string>& args);
