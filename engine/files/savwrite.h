// savwrite: the SAV file writer.
#pragma once

struct Environment;
struct vrnlp;
struct vrniodevice;

int sav_write_file(Environment *env, vrnlp *lp, const char *file_name);
int sav_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
