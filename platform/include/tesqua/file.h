// Whole files, paths and folders. Paths are UTF-8 with backslashes. Failures are logged. Any thread.
#pragma once

#include "tesqua/log.h"
#include "tesqua/own.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The bytes and one more, a NUL, for TSQ_Free. Null for a file that is missing (not logged), empty or above 1 GiB.
// size may be null.
void *TSQ_ReadFile(const char *path, size_t *size);

// Write a temporary file whole and move it into place, so a failure leaves the old content. The text forms write
// "\r\n" for "\n".
bool TSQ_WriteFile(const char *path, const void *buf, size_t size);
bool TSQ_WriteTextFile(const char *path, const char *fmt, ...) TSQ_PRINTF(2, 3);

bool TSQ_AppendTextToFile(const char *path, const char *fmt, ...) TSQ_PRINTF(2, 3);

// Appends to a file, made when missing, that no other name leads to. Where whoever owns the folder could have put a
// hard link or a reparse point there, a more privileged writer would otherwise write to a file of their choosing.
// False, with nothing written, when another name leads to it. Writes "\r\n" for "\n", as the text forms do.
bool TSQ_AppendTextToSoleFile(const char *path, std::string_view text);

// TSQ_ReadFile, as a string.
std::optional<std::string> read_file(const char *path);

enum class TSQ_Dir {
    Current,
    RoamingAppData,
    ProgramFiles,
    ProgramData,
};

// These give scratch text (memory.h). A folder that cannot be found is ".".
const char *TSQ_GetDir(TSQ_Dir kind);
const char *TSQ_JoinPath(const char *first, const char *second);
// What follows the last dot.
const char *TSQ_GetFileExtension(const char *path);
// What precedes the last backslash, or all of a path without one.
const char *TSQ_GetPathPrefix(const char *path);

std::string join_path(std::string_view first, std::string_view second);
// What follows the last backslash; points into path.
const char *path_file_name(const char *path);

bool TSQ_FileExists(const char *path);
bool TSQ_DeleteFile(const char *path);
// Both replace the destination. Where a rename is refused, a move copies and deletes.
bool TSQ_CopyFile(const char *src, const char *dst);
bool TSQ_MoveFile(const char *src, const char *dst);
// Makes missing parents too. The path must be absolute. False, without a log line, when the folder exists.
bool TSQ_Mkdir(const char *path);

struct TSQ_FileDesc {
    char *path;
    char *name;
    bool is_folder;
};

struct TSQ_FileList {
    TSQ_FileDesc *files;
    uint32_t count;

    const TSQ_FileDesc *begin() const { return files; }
    const TSQ_FileDesc *end() const { return files + count; }
};

// Never null. Folders first ("." and ".." among them), then the files whose name contains filter (null for all).
TSQ_FileList *TSQ_GetFileList(const char *path, const char *filter);
void TSQ_FreeFileList(TSQ_FileList **list);

using FileList = Unique<TSQ_FileList *, TSQ_FreeFileList>;

enum class TSQ_LockMode {
    Shared,    // an existing file, which others may only read
    Exclusive, // creates or opens the file, never truncated, which others may not open and no other name leads to
};

struct TSQ_LockFile;
TSQ_LockFile *TSQ_LockFileCreate(const char *path, TSQ_LockMode mode);
void TSQ_LockFileDestroy(TSQ_LockFile **lock);

// Not "LockFile", which Windows has taken.
using FileLock = Unique<TSQ_LockFile *, TSQ_LockFileDestroy>;
