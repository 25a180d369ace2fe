// The parts of the native Win32 implementation that the launcher's tests lean
// on and that are easy to get wrong: argument splitting, full-path
// normalisation, the short-path size protocol, mapping an empty file, what a
// folder listing tells of a file, a rename over a file, a read-only folder,
// and handles that stand for an object whatever happens to its name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../platform/posix/faults.h"
#include "../../../platform/win32.h"  // FileIdInformation

namespace {

// Table-driven checks of the Win32-named calls against results written out by hand. The fixture
// gives each test a new temporary directory as its drive root and clears the call records, and the
// tests then set further state, such as the current directory or path aliases, through the
// native:: setters before making the calls. Expected lengths come from the expected text itself,
// so a row holds just the input and the answer. This helper labels rows in failure traces; a unit
// outside ASCII becomes a question mark, so the label may differ from the real input.
std::string show(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) out += unit < 0x80 ? (char)unit : '?';
  return out;
}

// Every test works under a drive root of its own.
class NativePlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array, and root can be taken from it only after the call.
    char pattern[] = "/tmp/posix-platform-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    native::setDriveRoot(root);
    native::clearRecords();
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::string root;
};

TEST_F(NativePlatform, CommandLineToArgvWSplitsByTheDocumentedRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;
  };
  // Backslashes count as escapes only in front of a quote: a\\b keeps both, while in a\\"b c" the
  // pair becomes one backslash and the quote opens a quoted part, giving a\b c.
  const Case cases[] = {
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"prog  \t a\t\tb  ", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
      // The program name takes backslashes and quotes as they are.
      {u"C:\\d\\\"q\\\" a", {u"C:\\d\\\"q\\\"", u"a"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\\\\b \\", {u"p", u"a\\\\b", u"\\"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      // A doubled quote inside quotes is a literal quote and ends the quoting;
      // a third quote starts it again.
      {u"p \"a\"\"b c\"", {u"p", u"a\"b", u"c"}},
      {u"p \"a\"\"\"b c\"", {u"p", u"a\"b c"}},
      {u"p \"open to the end", {u"p", u"open to the end"}},
      {u"p", {u"p"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(show(test.line));
    int count = -1;
    LPWSTR* vector = CommandLineToArgvW(test.line.c_str(), &count);
    ASSERT_NE(vector, nullptr);
    // The pointers are copied into strings before LocalFree, which releases the array. The entry
    // at index count is a null pointer, so callers may also walk the array without the count.
    std::vector<std::u16string> got(vector, vector + count);
    EXPECT_EQ(got, test.arguments);
    EXPECT_EQ(vector[count], nullptr);
    EXPECT_EQ(LocalFree(vector), nullptr);
  }

  // An empty command line stands for the module alone.
  native::setModulePath(u"D:\\tools\\run me.exe");
  int count = -1;
  LPWSTR* vector = CommandLineToArgvW(u"", &count);
  ASSERT_NE(vector, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(vector[0]), u"D:\\tools\\run me.exe");
  LocalFree(vector);
}

TEST_F(NativePlatform, GetFullPathNameWNormalisesAgainstTheCurrentDirectory) {
  native::setCurrentDirectory(u"C:\\work\\sub");
  struct Case {
    std::u16string name, full;
  };
  // Paths that climb too far stop at the root: from C:\work\sub, ..\..\..\x uses up two levels,
  // ignores the third and gives C:\x. A drive letter without a backslash is relative to the
  // current directory when the drive matches, whatever the letter's case; D: has none set here, so
  // it starts at D:\. For a UNC path the share is the root.
  const Case cases[] = {
      {u"C:\\a\\b", u"C:\\a\\b"},
      {u"C:\\a\\\\\\b\\\\c", u"C:\\a\\b\\c"},
      {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
      {u"C:\\..\\..\\a", u"C:\\a"},
      {u"C:\\a\\", u"C:\\a"},
      {u"C:\\", u"C:\\"},
      {u"C:\\a\\..", u"C:\\"},
      {u"\\x\\y", u"C:\\x\\y"},
      {u"rel\\f", u"C:\\work\\sub\\rel\\f"},
      {u".", u"C:\\work\\sub"},
      {u"..\\..\\..\\x", u"C:\\x"},
      {u"C:rel", u"C:\\work\\sub\\rel"},
      {u"c:rel", u"C:\\work\\sub\\rel"},
      {u"C:", u"C:\\work\\sub"},
      {u"D:rel\\..\\f", u"D:\\f"},
      {u"D:", u"D:\\"},
      {u"\\\\srv\\share\\a\\..\\..\\b", u"\\\\srv\\share\\b"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(show(test.name));
    WCHAR buffer[64];
    DWORD length = (DWORD)test.full.size();
    // One unit short of the NUL: the size needed, NUL included.
    EXPECT_EQ(GetFullPathNameW(test.name.c_str(), length, buffer, NULL), length + 1);
    LPWSTR filePart = NULL;
    // The two results differ by the NUL: for C:\a\b a buffer of 6 units returns 7, and one of 7
    // units returns 6. A caller tells success from a short buffer by the result being below the
    // size passed.
    ASSERT_EQ(GetFullPathNameW(test.name.c_str(), length + 1, buffer, &filePart), length);
    EXPECT_EQ(std::u16string(buffer), test.full);
    size_t cut = test.full.rfind(u'\\');
    if (cut + 1 == test.full.size()) EXPECT_EQ(filePart, nullptr);
    else EXPECT_EQ(filePart, buffer + cut + 1);
  }
  WCHAR buffer[8];
  // An empty name gives 0, which can be neither a length nor a needed size.
  EXPECT_EQ(GetFullPathNameW(u"", 8, buffer, NULL), 0u);
}

TEST_F(NativePlatform, GetShortPathNameWAppliesAliasesWithTheSizeProtocol) {
  native::setShortPathAlias(u"C:\\Program Files", u"C:\\PROGRA~1");
  native::setShortPathAlias(u"C:\\Program Files\\Long Name", u"C:\\PROGRA~1\\LONGNA~1");
  struct Case {
    std::u16string longPath, shortPath;
  };
  // The longest matching alias wins, and matching ignores case. Text after the alias is kept as
  // written, and an alias must end at a whole path component: Program FilesX stays long although
  // it begins with Program Files.
  const Case cases[] = {
      {u"C:\\Program Files\\Long Name\\app.exe", u"C:\\PROGRA~1\\LONGNA~1\\app.exe"},
      {u"c:\\program files\\Other\\app.exe", u"C:\\PROGRA~1\\Other\\app.exe"},
      {u"C:\\Program Files", u"C:\\PROGRA~1"},
      {u"C:\\Program FilesX\\app.exe", u"C:\\Program FilesX\\app.exe"},
      {u"D:\\app.exe", u"D:\\app.exe"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(show(test.longPath));
    DWORD length = (DWORD)test.shortPath.size();
    int callsBefore = native::shortPathCalls();
    EXPECT_EQ(GetShortPathNameW(test.longPath.c_str(), NULL, 0), length + 1);
    // The # filling makes a stray write visible when the buffer is one unit too small.
    std::u16string buffer(length + 1, u'#');
    EXPECT_EQ(GetShortPathNameW(test.longPath.c_str(), &buffer[0], length), length + 1);
    EXPECT_EQ(buffer, std::u16string(length + 1, u'#'));  // left alone when too small
    ASSERT_EQ(GetShortPathNameW(test.longPath.c_str(), &buffer[0], length + 1), length);
    // The buffer string has the NUL as its last element, so the expected text needs one too.
    EXPECT_EQ(buffer, test.shortPath + u'\0');
    // Size queries and refused calls count as well, which the launcher path tests rely on when
    // they count calls.
    EXPECT_EQ(native::shortPathCalls(), callsBefore + 3);
  }

  // The failing second call still answers the size question.
  native::failShortPathSecondCall(true);
  WCHAR buffer[64];
  // C:\PROGRA~1\x has 13 characters, and the NUL makes 14.
  EXPECT_EQ(GetShortPathNameW(u"C:\\Program Files\\x", NULL, 0), 14u);
  EXPECT_EQ(GetShortPathNameW(u"C:\\Program Files\\x", buffer, 64), 0u);
  native::failShortPathSecondCall(false);
}

TEST_F(NativePlatform, MappingAnEmptyFileFailsAndAFullOneMaps) {
  // The explicit length keeps the bytes after the embedded NUL: nine characters and the closing
  // NUL make 10. Without it the string would end after three bytes.
  const std::string contents[] = {std::string(), std::string("MZ\x90\0 data", 10)};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    // Taken before the first open and compared after the last close, so a handle left behind on
    // either path shows up.
    int handlesBefore = native::openHandles();
    HANDLE file = CreateFileW(u"C:\\work\\f.bin", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, content.data(), (DWORD)content.size(), &written, NULL));
    CloseHandle(file);

    file = CreateFileW(u"C:\\work\\f.bin", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A start value other than 0 proves that the call writes the high half itself.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), content.size());
    EXPECT_EQ(high, 0u);
    // A size of 0, 0 asks for the file's present size. An empty file has none to give, hence the
    // null result with ERROR_FILE_INVALID instead of an empty mapping.
    HANDLE mapping = CreateFileMappingW(file, NULL, PAGE_READONLY, 0, 0, NULL);
    if (content.empty()) {
      EXPECT_EQ(mapping, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    } else {
      ASSERT_NE(mapping, nullptr);
      const char* view = (const char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(std::string(view, content.size()), content);
      EXPECT_TRUE(UnmapViewOfFile(view));
      EXPECT_TRUE(CloseHandle(mapping));
    }
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(native::openHandles(), handlesBefore);
  }
}

static void makeFile(const char16_t* path, const std::string& content) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, content.data(), (DWORD)content.size(), &written, NULL));
  CloseHandle(file);
}

// A listing gives each file's size and the last-write time an open handle
// gives (FindFirstFileExW, as the basic level with large batches asks it).
TEST_F(NativePlatform, AListingTellsEachFilesSizeAndLastWriteTime) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\work\\d", NULL));
  makeFile(u"C:\\work\\d\\a.bin", std::string(70000, 'a'));
  makeFile(u"C:\\work\\d\\b.txt", "");
  HANDLE file = CreateFileW(u"C:\\work\\d\\a.bin", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  FILETIME written = {};
  ASSERT_TRUE(GetFileTime(file, NULL, NULL, &written));
  CloseHandle(file);
  struct stat status;
  ASSERT_EQ(stat((root + "/C/work/d/a.bin").c_str(), &status), 0);
  uint64_t expected = 116444736000000000ull + (uint64_t)status.st_mtim.tv_sec * 10000000u +
                      (uint64_t)status.st_mtim.tv_nsec / 100u;
  EXPECT_EQ(((uint64_t)written.dwHighDateTime << 32) | written.dwLowDateTime, expected);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(u"C:\\work\\d\\*", FindExInfoBasic, &found, FindExSearchNameMatch, NULL,
                                   FIND_FIRST_EX_LARGE_FETCH);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int seen = 0;
  do {
    std::u16string name = found.cFileName;
    if (name == u"a.bin") {
      seen++;
      EXPECT_EQ(found.nFileSizeLow, 70000u);
      EXPECT_EQ(found.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
      EXPECT_EQ(found.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    } else if (name == u"b.txt") {
      seen++;
      EXPECT_EQ(found.nFileSizeLow | found.nFileSizeHigh, 0u);
    } else if (name == u"." || name == u"..") {
      EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
  } while (FindNextFileW(search, &found));
  EXPECT_TRUE(FindClose(search));
  EXPECT_EQ(seen, 2);
  // Levels, searches, filters and flags the launcher does not use are refused.
  EXPECT_EQ(FindFirstFileExW(u"C:\\work\\d\\*", FindExInfoBasic, &found, FindExSearchNameMatch, NULL, 1),
            INVALID_HANDLE_VALUE);
}

TEST_F(NativePlatform, MoveFileExWReplacesAFileOnlyWhenAskedAndNeverAFolder) {
  makeFile(u"C:\\work\\new", "new");
  makeFile(u"C:\\work\\old", "old");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\work\\folder", NULL));
  EXPECT_FALSE(MoveFileExW(u"C:\\work\\new", u"C:\\work\\old", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileExW(u"C:\\work\\new", u"C:\\work\\folder", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(MoveFileExW(u"C:\\work\\new", u"C:\\work\\old", MOVEFILE_REPLACE_EXISTING));
  HANDLE file = CreateFileW(u"C:\\work\\old", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  char content[8] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, content, sizeof content, &got, NULL));
  CloseHandle(file);
  EXPECT_EQ(std::string(content, got), "new");
}

// A write-protected folder refuses every change within it and lets reads through.
TEST_F(NativePlatform, AWriteProtectedFolderRefusesChangesOnly) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\work\\ro", NULL));
  makeFile(u"C:\\work\\ro\\f", "kept");
  makeFile(u"C:\\work\\rover", "beside it");
  native::writeProtect(u"C:\\work\\ro");
  EXPECT_EQ(CreateFileW(u"C:\\work\\ro\\g", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\work\\ro\\sub", NULL));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\work\\ro", NULL));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(DeleteFileW(u"C:\\work\\ro\\f"));
  EXPECT_FALSE(MoveFileExW(u"C:\\work\\rover", u"C:\\work\\ro\\h", 0));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  HANDLE file = CreateFileW(u"C:\\work\\ro\\f", GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  // A folder whose name only begins like it is not inside it.
  EXPECT_TRUE(DeleteFileW(u"C:\\work\\rover"));
}

// A handle opened without following: what it says of itself, per kind of entry.
TEST_F(NativePlatform, HandlesOpenedWithoutFollowingDescribeTheEntryItself) {
  std::string c = root + "/C";
  mkdir((c + "/dir").c_str(), 0777);
  mkdir((c + "/outside").c_str(), 0777);
  std::ofstream(c + "/dir/file.txt") << "x";
  std::ofstream(c + "/outside/target.txt") << "t";
  ASSERT_EQ(symlink((c + "/outside/target.txt").c_str(), (c + "/dir/file-link").c_str()), 0);
  ASSERT_EQ(symlink((c + "/outside").c_str(), (c + "/dir/folder-link").c_str()), 0);
  ASSERT_EQ(link((c + "/outside/target.txt").c_str(), (c + "/dir/hard").c_str()), 0);
  struct Case {
    const char16_t* path;
    DWORD flags;
    DWORD attributes;
    DWORD links;
    const char16_t* finalPath;
  };
  const DWORD asItself = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  const Case cases[] = {
      {u"C:\\dir", asItself, FILE_ATTRIBUTE_DIRECTORY, 1, u"\\\\?\\C:\\dir"},
      {u"c:\\DIR\\File.txt", asItself, FILE_ATTRIBUTE_NORMAL, 1, u"\\\\?\\C:\\dir\\file.txt"},
      {u"C:\\dir\\file-link", asItself, FILE_ATTRIBUTE_REPARSE_POINT, 1, u"\\\\?\\C:\\dir\\file-link"},
      {u"C:\\dir\\folder-link", asItself, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 1,
       u"\\\\?\\C:\\dir\\folder-link"},
      // Followed, a link resolves to what it names.
      {u"C:\\dir\\file-link", 0, FILE_ATTRIBUTE_NORMAL, 2, u"\\\\?\\C:\\outside\\target.txt"},
      {u"C:\\dir\\folder-link", FILE_FLAG_BACKUP_SEMANTICS, FILE_ATTRIBUTE_DIRECTORY, 1, u"\\\\?\\C:\\outside"},
      {u"C:\\dir\\hard", asItself, FILE_ATTRIBUTE_NORMAL, 2, u"\\\\?\\C:\\dir\\hard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.path) + " " + std::to_string(c.flags));
    HANDLE file = CreateFileW(c.path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL, OPEN_EXISTING, c.flags, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION information;
    ASSERT_TRUE(GetFileInformationByHandle(file, &information));
    EXPECT_EQ(information.dwFileAttributes, c.attributes);
    EXPECT_EQ(information.nNumberOfLinks, c.links);
    WCHAR finalPath[MAX_PATH];
    DWORD length = GetFinalPathNameByHandleW(file, finalPath, MAX_PATH, 0);
    EXPECT_EQ(std::u16string(finalPath, length), c.finalPath);
    EXPECT_EQ(GetFinalPathNameByHandleW(file, finalPath, length, 0), length + 1);  // the size with its NUL
    EXPECT_TRUE(CloseHandle(file));
  }
  // A folder opens only with backup semantics.
  EXPECT_EQ(CreateFileW(u"C:\\dir", FILE_READ_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);
}

TEST_F(NativePlatform, FileIdsNameTheObjectWhateverItsSpelling) {
  mkdir((root + "/C/a").c_str(), 0777);
  mkdir((root + "/C/b").c_str(), 0777);
  auto identity = [](const char16_t* path) {
    HANDLE folder = CreateFileW(path, FILE_READ_ATTRIBUTES, 0, NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    EXPECT_NE(folder, INVALID_HANDLE_VALUE);
    FileIdInformation id = {};
    bool answered = GetFileInformationByHandleEx(folder, fileIdInformationClass, &id, sizeof id) != FALSE;
    CloseHandle(folder);
    return answered ? std::string((const char*)&id, sizeof id) : std::string();
  };
  std::string a = identity(u"C:\\a");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(identity(u"c:\\A\\"), a);
  EXPECT_EQ(identity(u"\\\\?\\C:\\a"), a);
  EXPECT_NE(identity(u"C:\\b"), a);
  native::refuseFileIdInformation(true);
  EXPECT_EQ(identity(u"C:\\a"), "");
  native::refuseFileIdInformation(false);
}

// Removal and rename through a handle reach the object it opened, wherever
// its name went; the removal happens at the close, and NTFS's refusals come
// when it is asked for.
TEST_F(NativePlatform, RemovalAndRenameByHandleReachTheObjectOpened) {
  std::string c = root + "/C";
  mkdir((c + "/full").c_str(), 0777);
  std::ofstream(c + "/full/inside.txt") << "i";
  std::ofstream(c + "/read-only.txt") << "r";
  chmod((c + "/read-only.txt").c_str(), 0444);
  std::ofstream(c + "/moved.txt") << "m";
  std::ofstream(c + "/renamed.txt") << "n";
  auto open = [](const char16_t* path) {
    return CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, NULL,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
  };
  FILE_DISPOSITION_INFO remove = {TRUE};

  HANDLE full = open(u"C:\\full");
  EXPECT_FALSE(SetFileInformationByHandle(full, FileDispositionInfo, &remove, sizeof remove));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  CloseHandle(full);
  EXPECT_TRUE(std::filesystem::exists(c + "/full/inside.txt"));

  HANDLE readOnly = open(u"C:\\read-only.txt");
  EXPECT_FALSE(SetFileInformationByHandle(readOnly, FileDispositionInfo, &remove, sizeof remove));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  EXPECT_TRUE(SetFileInformationByHandle(readOnly, FileBasicInfo, &basic, sizeof basic));
  EXPECT_TRUE(SetFileInformationByHandle(readOnly, FileDispositionInfo, &remove, sizeof remove));
  EXPECT_TRUE(std::filesystem::exists(c + "/read-only.txt"));  // until the close
  CloseHandle(readOnly);
  EXPECT_FALSE(std::filesystem::exists(c + "/read-only.txt"));

  // Moved aside and replaced by a link after the open: the object goes, the link stays.
  HANDLE moved = open(u"C:\\moved.txt");
  ASSERT_EQ(rename((c + "/moved.txt").c_str(), (c + "/aside.txt").c_str()), 0);
  ASSERT_EQ(symlink((c + "/renamed.txt").c_str(), (c + "/moved.txt").c_str()), 0);
  EXPECT_TRUE(SetFileInformationByHandle(moved, FileDispositionInfo, &remove, sizeof remove));
  CloseHandle(moved);
  EXPECT_FALSE(std::filesystem::exists(c + "/aside.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(c + "/moved.txt"));
  EXPECT_TRUE(std::filesystem::exists(c + "/renamed.txt"));

  std::u16string to = u"C:\\new-name.txt";
  std::string buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(WCHAR), '\0');
  FILE_RENAME_INFO* rename = (FILE_RENAME_INFO*)&buffer[0];
  rename->FileNameLength = (DWORD)(to.size() * sizeof(WCHAR));
  std::copy(to.begin(), to.end(), rename->FileName);
  HANDLE renamed = open(u"C:\\renamed.txt");
  EXPECT_TRUE(SetFileInformationByHandle(renamed, FileRenameInfo, rename, (DWORD)buffer.size()));
  EXPECT_FALSE(SetFileInformationByHandle(renamed, FileRenameInfo, rename, (DWORD)buffer.size()));  // it exists now
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  WCHAR finalPath[MAX_PATH];
  DWORD length = GetFinalPathNameByHandleW(renamed, finalPath, MAX_PATH, 0);
  EXPECT_EQ(std::u16string(finalPath, length), u"\\\\?\\C:\\new-name.txt");
  CloseHandle(renamed);
  EXPECT_TRUE(std::filesystem::exists(c + "/new-name.txt"));
  EXPECT_EQ(native::entriesRemoved(), 2);
}

}  // namespace
