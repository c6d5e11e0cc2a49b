// lpparse: the reader of LP files on the generated scanner and parser.
#pragma once

struct Environment;
struct IoStream;
struct ProblemImage;

// Reads an LP file from the stream into *out.
int lpf_read_file_parsed(Environment *env, const char *file_name, IoStream *stream, ProblemImage *out);
