// A conversion's output written on a file system without unnamed temporary files, hard links or
// RENAME_NOREPLACE, by a process killed before it is done:
//   leftover_child <folder> <name> writing   killed while the temporary file is written
//   leftover_child <folder> <name> reserved  killed once the final name is reserved
#include "engine/src/outputfile_posix.h"
#include "tests/support/plainfilesystem.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
    if (argc != 4)
        return 2;
    engine::FileSystemCalls& calls = engine::fileSystemCalls();
    testing_support::makePlain(calls);
    calls.renameOverReservation = [](int, const char*, const char*) {
        ::raise(SIGKILL);
        return -1;
    };
    const engine::Fd dir(::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    engine::OutputFile file(dir.get());
    if (dir.get() < 0 || file.create(argv[2]) != 0)
        return 1;
    static const char bytes[] = "a picture being written";
    if (::write(file.fd(), bytes, sizeof bytes) != sizeof bytes)
        return 1;
    if (std::strcmp(argv[3], "writing") == 0)
        ::raise(SIGKILL);
    file.publish(argv[2]);
    return 1;
}
