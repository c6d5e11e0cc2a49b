// savwrite: the SAV file writer, to a named file or through an I/O device;
// built later (neutral answers in files_neutral.cpp: 1811, nothing written).
#pragma once

struct Environment;
struct vrnlp;
struct vrniodevice;

int sav_write_file(Environment *env, vrnlp *lp, const char *file_name);
int sav_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
