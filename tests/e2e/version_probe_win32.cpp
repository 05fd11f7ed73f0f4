// Reads an exe's version resource through the system's own version API, as Windows Explorer
// does for its Details page, and checks it against the expected release number.
//
//   version_probe EXE VERSION      print what the resource holds; exit 1 if the fixed file and
//                                  product versions are not VERSION.0 or a text field differs
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Looks only in the one language and code page block named in the path, so a string stored under
// another block also comes back as "(missing)". That marker is what main compares against to tell
// an absent field from a present one.
std::string StringField(const std::vector<char>& block, const char* name) {
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), path.c_str(), &value, &length) || value == nullptr) {
        return "(missing)";
    }
    // The value pointer leads into block, so the text is copied out as a string up to its
    // terminating null.
    return static_cast<const char*>(value);
}

std::string FourPartNumber(DWORD high, DWORD low) {
    char text[64];
    std::snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                  static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                  static_cast<unsigned long>(LOWORD(low)));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: version_probe EXE VERSION\n");
        return 2;
    }
    const char* exe = argv[1];
    const std::string expected = argv[2];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    if (size == 0) {
        std::printf("%s: no version resource (error %lu)\n", exe, static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(exe, 0, size, block.data())) {
        std::printf("%s: version resource unreadable\n", exe);
        return 1;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedLength = 0;
    // The root path "\" yields the fixed, language-independent part. The length is tested before
    // the signature is read, and fixed points into block, which must therefore outlive it.
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength) ||
        fixedLength < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
        std::printf("%s: no fixed file information\n", exe);
        return 1;
    }

    struct Field {
        const char* name;
        std::string actual;
        std::string wanted;  // empty: shown, not checked
    };
    const Field fields[] = {
        {"FixedFileVersion", FourPartNumber(fixed->dwFileVersionMS, fixed->dwFileVersionLS), expected + ".0"},
        {"FixedProductVersion", FourPartNumber(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
         expected + ".0"},
        {"FileVersion", StringField(block, "FileVersion"), expected},
        {"ProductVersion", StringField(block, "ProductVersion"), expected},
        {"ProductName", StringField(block, "ProductName"), "Velmar"},
        {"OriginalFilename", StringField(block, "OriginalFilename"), "velmar.exe"},
        {"FileDescription", StringField(block, "FileDescription"), ""},
        {"LegalCopyright", StringField(block, "LegalCopyright"), ""},
    };
    int failures = 0;
    for (const Field& field : fields) {
        // An empty wanted text accepts whatever the field holds, but a field that is absent still
        // counts as wrong.
        const bool wrong = field.wanted.empty() ? field.actual == "(missing)" : field.actual != field.wanted;
        std::printf("%s=%s%s\n", field.name, field.actual.c_str(), wrong ? "   <-- wrong" : "");
        failures += wrong ? 1 : 0;
    }
    // The count is folded to 0 or 1, so it can't be mistaken for the 2 that reports bad usage.
    return failures == 0 ? 0 : 1;
}
