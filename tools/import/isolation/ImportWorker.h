#pragma once

#include <functional>
#include <string>

#include "tools/import/PartImporter.h"

// The worker side of isolated imports: a process that reads import requests from a socket,
// imports each file with the given function, one at a time, and writes the answers back (frames
// of WorkerProtocol). It runs in a process of its own so that a crash, hang or runaway
// allocation of a file reader ends that process only.
class ImportWorker {
 public:
  using ImportFunction = std::function<ImportResult(const std::string&, const ImportOptions&)>;

  // The descriptor the worker talks on (a stream socket), set up by whoever starts it.
  static constexpr int kChannelFd = 3;

  // The entry point of a worker process. args are the arguments after the command name:
  // "--memory-mib N" (0: no limit) caps the address space of the process. Standard output is
  // sent to standard error so that library messages cannot mix with answers. Returns the exit
  // status: 0 when the tool closed the channel, 2 on bad arguments or no channel.
  static int run(int argc, char** argv, const ImportFunction& import);

  // Serves requests on fd until it closes; memoryMiB is only used to name the limit.
  static int serve(int fd, const ImportFunction& import, unsigned long memoryMiB);

  // "2 GiB", "300 MiB".
  static std::string memoryText(unsigned long mib);
};
