#include "cli.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "os.h"

// Windows passes the arguments as UTF-16; the program takes them as UTF-8.
int main() {
    quorvix::os::prepare_standard_streams();
    std::vector<std::string> args = quorvix::os::command_line_arguments();
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return quorvix::run_main(static_cast<int>(args.size()), argv.data());
}
#else
int main(int argc, char** argv) { return quorvix::run_main(argc, argv); }
#endif
