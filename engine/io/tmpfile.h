// tmpfile: private temporary directories for one run's files (node files,
// out-of-core factor data).
//
// A directory is made under a parent chosen by the caller (from its parameters)
// with a name "<parent>/<prefix>XXXXXX" that mkdtemp makes unique and creates in
// one step with mode 0700.  Files there are created new (never an existing name,
// never through a symbolic link) with mode 0600 and opened for reading without
// following a link; callers remove the files and finally the directory.
#pragma once

#include <cstdint>
#include <cstdio>

struct Environment;

// Makes a private directory "<parent>/<prefix>XXXXXX" into path (path_size bytes).
// 0; 1422 when the path would not fit (nothing printed); -1422 when no directory
// could be made (the message was printed on the error channel; path is "").
int io_make_temp_dir(Environment *env, const char *parent, const char *prefix, int64_t path_size, char *path);

void io_remove_temp_dir(const char *path);   // rmdir; null does nothing
int io_remove_file(const char *path);        // unlink; its result
int io_make_file_private(const char *path);  // chmod 0600; its result
// A new regular file for writing ("wb"), mode 0600; null when the name exists
// (a planted file or link included) or cannot be made.
FILE *io_create_private_file(const char *path);
// The same for reading and writing ("w+b"): a new regular file, mode 0600.
FILE *io_create_private_rw_file(const char *path);
// An existing regular file for reading ("rb"), a symbolic link not followed;
// null otherwise.
FILE *io_open_private_file(const char *path);
