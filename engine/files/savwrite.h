// savwrite: the SAV file writer, to a named file or through an I/O device
// (defined by the sav area, engine/sav/container.cpp).  Statuses: 1422 when the
// stream cannot be opened (an empty name included), 1562 when the final flush
// fails, those of the problem's preparation and of the sections.
#pragma once

struct Environment;
struct vrnlp;
struct vrniodevice;

int sav_write_file(Environment *env, vrnlp *lp, const char *file_name);
int sav_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
