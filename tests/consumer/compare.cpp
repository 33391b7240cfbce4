// The README's example of the high-level API, built against the installed package: compares two
// part files.
#include <cstdio>

#include "varnex/Varnex.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto a = varnex::describe(argv[1]), b = varnex::describe(argv[2]);
  if (!a || !b) return std::fprintf(stderr, "%s\n", (a ? b : a).error().c_str()), 1;
  const auto c = varnex::compare(*a, *b);
  if (!c) return std::fprintf(stderr, "%s\n", c.error().c_str()), 1;
  std::printf("%s (distance %.4f, score %.1f)\n", c->verdict.c_str(), *c->distance, c->score);
}
