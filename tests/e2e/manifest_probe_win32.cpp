// Reads the manifest embedded in an exe (resource 1 of type RT_MANIFEST, the one the system
// reads as the program starts) and checks what the window needs of it: drawn at each monitor's
// own scale, and the common controls of the system's current look.
//
//   manifest_probe EXE             print the entries found; exit 1 if one is missing or wrong
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The text between <element ...> and </element>; "(missing)" when there is none.
std::string ElementText(const std::string& manifest, const std::string& element) {
    for (size_t open = manifest.find("<" + element); open != std::string::npos;
         open = manifest.find("<" + element, open + 1)) {
        const char after = manifest[open + 1 + element.size()];
        if (after != ' ' && after != '>' && after != '\n') continue;  // a longer name: <dpiAwareness
        const size_t start = manifest.find('>', open);
        const size_t end = manifest.find("</" + element + ">", start);
        if (start == std::string::npos || end == std::string::npos) break;
        return manifest.substr(start + 1, end - start - 1);
    }
    return "(missing)";
}

// The attribute's value in the assemblyIdentity that names `name`, "(missing)" without one.
std::string DependencyAttribute(const std::string& manifest, const std::string& name,
                                const std::string& attribute) {
    const size_t found = manifest.find("name=\"" + name + "\"");
    if (found == std::string::npos) return "(missing)";
    const size_t begin = manifest.rfind("<assemblyIdentity", found);
    const size_t end = manifest.find("/>", found);
    if (begin == std::string::npos || end == std::string::npos) return "(missing)";
    const std::string identity = manifest.substr(begin, end - begin);
    const size_t value = identity.find(attribute + "=\"");
    if (value == std::string::npos) return "(missing)";
    const size_t first = value + attribute.size() + 2;
    return identity.substr(first, identity.find('"', first) - first);
}

bool ReadManifest(const char* exe, std::string& manifest) {
    const HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return false;
    const HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes != nullptr) manifest.assign(static_cast<const char*>(bytes), SizeofResource(module, resource));
    FreeLibrary(module);
    return bytes != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: manifest_probe EXE\n");
        return 2;
    }
    std::string manifest;
    if (!ReadManifest(argv[1], manifest)) {
        std::printf("%s: no manifest resource 1 (error %lu)\n", argv[1],
                    static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    struct Entry {
        const char* name;
        std::string actual;
        std::string wanted;
    };
    const char* controls = "Microsoft.Windows.Common-Controls";
    const Entry entries[] = {
        // Windows 8.1 and 10 up to 1607 read the first, later ones the second.
        {"dpiAware", ElementText(manifest, "dpiAware"), "true/pm"},
        {"dpiAwareness", ElementText(manifest, "dpiAwareness"), "PerMonitorV2, PerMonitor"},
        {"Common-Controls version", DependencyAttribute(manifest, controls, "version"), "6.0.0.0"},
        {"Common-Controls publicKeyToken", DependencyAttribute(manifest, controls, "publicKeyToken"),
         "6595b64144ccf1df"},
        // Windows 10 and 11 share one.
        {"supportedOS Windows 10",
         manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>") != std::string::npos
             ? "present"
             : "(missing)",
         "present"},
    };
    int failures = 0;
    for (const Entry& entry : entries) {
        const bool wrong = entry.actual != entry.wanted;
        std::printf("%s=%s%s\n", entry.name, entry.actual.c_str(), wrong ? "   <-- wrong" : "");
        failures += wrong ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
