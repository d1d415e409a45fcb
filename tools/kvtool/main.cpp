// kvtool: the administrator's and module developer's command line.
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const char* kHelp =
    "kvtool - administration and module development tool\n"
    "\n"
    "usage: kvtool COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  help                     show this help\n";
} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::fprintf(stderr, "kvtool: unknown command '%s' (try kvtool help)\n", argv[1]);
    return 2;
}
