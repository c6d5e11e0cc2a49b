// lpread: the hand-written reader of LP files.
#pragma once

struct Environment;
struct IoStream;
struct ProblemImage;

// Reads an LP file from the stream into *out (the arrays the dispatch loads).
int lpf_read_file(Environment *env, const char *file_name, IoStream *stream, ProblemImage *out);
