// Operations on the file system's names: known folders, listings, moving, deleting and locking.
#include "tesqua/file.h"
#include "tesqua/memory.h"
#include "tesqua/text.h"
#include "tesqua/win32.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

namespace {

constexpr DWORD MAX_FOLDER_UNITS = 1280;
constexpr const char *UNKNOWN_FOLDER = ".";

const char *file_known_folder(REFKNOWNFOLDERID id)
{
    CoTaskPtr<wchar_t> folder;
    if (!succeeded(SHGetKnownFolderPath(id, 0, nullptr, folder.put()), "SHGetKnownFolderPath"))
        return UNKNOWN_FOLDER;
    return tsq_tlocal_strcpy(narrow(folder.get()).c_str());
}

const char *current_folder()
{
    wchar_t folder[MAX_FOLDER_UNITS];
    DWORD length = GetCurrentDirectoryW(MAX_FOLDER_UNITS, folder);
    if (length == 0 || length >= MAX_FOLDER_UNITS) {
        log_last_error("GetCurrentDirectory", "TSQ_GetDir");
        return UNKNOWN_FOLDER;
    }
    return tsq_tlocal_strcpy(narrow(folder).c_str());
}

int tsq_filelist_compare(const void *first, const void *second)
{
    const auto &a = *static_cast<const TSQ_FileDesc *>(first);
    const auto &b = *static_cast<const TSQ_FileDesc *>(second);
    if (a.is_folder != b.is_folder)
        return a.is_folder ? -1 : 1;

    std::wstring a_name = widen(a.name);
    std::wstring b_name = widen(b.name);
    int order = _wcsicmp(a_name.c_str(), b_name.c_str());
    return order != 0 ? order : b_name.compare(a_name);
}

std::vector<TSQ_FileDesc> find_files(const char *path, const std::wstring &filter)
{
    WIN32_FIND_DATAW entry;
    HANDLE first = FindFirstFileW(widen(join_path(path, "*")).c_str(), &entry);
    if (first == INVALID_HANDLE_VALUE)
        return {};

    Unique<HANDLE, FindClose> search{first};
    std::vector<TSQ_FileDesc> files;
    do {
        bool is_folder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        if (is_folder || wcsstr(entry.cFileName, filter.c_str())) {
            std::string name = narrow(entry.cFileName);
            files.push_back({TSQ_Strdup(join_path(path, name).c_str()), TSQ_Strdup(name.c_str()), is_folder});
        }
    } while (FindNextFileW(search, &entry));
    return files;
}

// A hard link or a reparse point would lead a write to another file.
bool is_sole_name(HANDLE file, const char *path, const char *function)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information))
        return log_last_error("GetFileInformationByHandle", function);
    if (information.nNumberOfLinks == 1 && !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    TSQ_Log(function, "Refused '%s': another name leads to the same file", path_file_name(path));
    return false;
}

UniqueFile open_sole_file(const char *path, DWORD access, DWORD sharing, const char *function = __builtin_FUNCTION())
{
    UniqueFile file{CreateFileW(widen(path).c_str(), access | FILE_READ_ATTRIBUTES, sharing, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!file)
        log_last_error("CreateFile", function);
    return file && is_sole_name(file, path, function) ? std::move(file) : UniqueFile{};
}

} // namespace

const char *TSQ_GetDir(TSQ_Dir kind)
{
    switch (kind) {
    case TSQ_Dir::Current:
        return current_folder();
    case TSQ_Dir::RoamingAppData:
        return file_known_folder(FOLDERID_RoamingAppData);
    case TSQ_Dir::ProgramFiles:
        return file_known_folder(FOLDERID_ProgramFiles);
    case TSQ_Dir::ProgramData:
        return file_known_folder(FOLDERID_ProgramData);
    }
    return UNKNOWN_FOLDER;
}

TSQ_FileList *TSQ_GetFileList(const char *path, const char *filter)
{
    std::vector<TSQ_FileDesc> files = find_files(path, widen(filter ? filter : ""));
    TSQ_Sort(files.data(), files.size(), sizeof(TSQ_FileDesc), tsq_filelist_compare);

    auto *copy = static_cast<TSQ_FileDesc *>(TSQ_Dup(files.data(), files.size() * sizeof(TSQ_FileDesc)));
    return new TSQ_FileList{copy, static_cast<uint32_t>(files.size())};
}

void TSQ_FreeFileList(TSQ_FileList **list)
{
    if (!*list)
        return;

    for (const TSQ_FileDesc &file : **list) {
        TSQ_Free(file.path);
        TSQ_Free(file.name);
    }
    TSQ_Free((*list)->files);
    delete std::exchange(*list, nullptr);
}

bool TSQ_FileExists(const char *path)
{
    std::wstring wide = widen(path);
    if (PathFileExistsW(wide.c_str()))
        return true;

    if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
        log_last_error("PathFileExists");
    return false;
}

bool TSQ_DeleteFile(const char *path)
{
    return DeleteFileW(widen(path).c_str()) || log_last_error("DeleteFile");
}

bool TSQ_CopyFile(const char *src, const char *dst)
{
    return CopyFileW(widen(src).c_str(), widen(dst).c_str(), FALSE) || log_last_error("CopyFile");
}

bool TSQ_MoveFile(const char *src, const char *dst)
{
    std::wstring from = widen(src);
    std::wstring to = widen(dst);
    if (MoveFileExW(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return true;

    // A folder that is held open against replacement refuses renames, but not copies.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        TSQ_Log(__func__, "Failed to move file via 'MoveFileEx' and 'CopyFile', last error 0x%lX", GetLastError());
        return false;
    }
    TSQ_DeleteFile(src);
    return true;
}

bool TSQ_Mkdir(const char *path)
{
    int error = SHCreateDirectory(nullptr, widen(path).c_str());
    if (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
        TSQ_Log(__func__, "'SHCreateDirectory' failed with error %d", error);
    return error == ERROR_SUCCESS;
}

TSQ_LockFile *TSQ_LockFileCreate(const char *path, TSQ_LockMode mode)
{
    if (mode == TSQ_LockMode::Exclusive)
        return static_cast<TSQ_LockFile *>(open_sole_file(path, GENERIC_WRITE, 0).release());

    UniqueFile file{CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file)
        log_last_error("CreateFile");
    return static_cast<TSQ_LockFile *>(file.release());
}

bool TSQ_AppendTextToSoleFile(const char *path, std::string_view text)
{
    const UniqueFile file = open_sole_file(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file)
        return false;
    std::string lines;
    for (char letter : text)
        letter == '\n' ? lines.append("\r\n") : lines.append(1, letter);
    DWORD written = 0;
    if (!WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr))
        return log_last_error("WriteFile");
    return written == lines.size();
}

void TSQ_LockFileDestroy(TSQ_LockFile **lock)
{
    if (*lock && !CloseHandle(std::exchange(*lock, nullptr)))
        log_last_error("CloseHandle");
}
