// lpwrite: the LP file writer in its three modes (0 the problem's names, 1
// generic names, 2 the ALP form).
#pragma once

struct Environment;
struct vrnlp;
struct vrniodevice;

int lpf_write_file(Environment *env, vrnlp *lp, const char *file_name);
int lpf_rewrite_file(Environment *env, vrnlp *lp, const char *file_name);
int lpf_write_alp_file(Environment *env, vrnlp *lp, const char *file_name);
int lpf_write_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
int lpf_rewrite_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
int lpf_write_alp_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *device);
