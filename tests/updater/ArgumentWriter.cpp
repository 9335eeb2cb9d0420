// The product application of the launch tests. Writes, to "arguments.out" in the folder that
// holds its bundle (<folder>/<Name>.app/Contents/MacOS/<this>), whether it leads its own session
// and then every argument it received, each followed by a NUL byte. The file appears complete
// or not at all. Each launch also adds a line to "launches.out" there: "skin" when the file its
// -skin argument names (below Contents/Resources) was in place, else "no skin".
#include <climits>
#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    std::string folder(self, static_cast<std::size_t>(length));
    for (int up = 0; up < 4; ++up) folder.erase(folder.rfind('/'));

    std::string record = ::getsid(0) == ::getpid() ? "session-leader" : "no-session";
    record += '\0';
    std::string skin;
    for (int i = 1; i < argc; ++i) {
        record += std::string(argv[i]) + '\0';
        if (std::string(argv[i]) == "-skin" && i + 1 < argc) skin = argv[i + 1];
    }
    const std::string bundle = std::string(self, static_cast<std::size_t>(length));
    const std::string resources = bundle.substr(0, bundle.rfind("/MacOS/")) + "/Resources/";
    const bool skinInPlace = !skin.empty() && ::access((resources + skin).c_str(), R_OK) == 0;
    if (FILE* launches = std::fopen((folder + "/launches.out").c_str(), "a")) {
        std::fputs(skinInPlace ? "skin\n" : "no skin\n", launches);
        std::fclose(launches);
    }

    const std::string target = folder + "/arguments.out";
    const std::string temporary = target + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return 1;
    const bool written = std::fwrite(record.data(), 1, record.size(), out) == record.size();
    if (std::fclose(out) != 0 || !written) return 1;
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 1;
}
