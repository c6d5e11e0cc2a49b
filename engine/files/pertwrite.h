// pertwrite: the perturbed-problem writers (bodies of VRNpperwrite,
// VRNdperwrite and their device forms): a randomly perturbed copy of the
// problem is written as a SAV file; the problem, its scaling as it was and the
// caller's random sequence are left unchanged.  Statuses: those of the
// preparation, 1001, the SAV writer's, 1004 for a null device.
#pragma once

struct Environment;
struct vrnlp;
struct vrniodevice;

int lpf_write_perturbed_primal(Environment *env, vrnlp *lp, const char *file_name, double eps);
int lpf_write_perturbed_primal_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *dev,
                                      double eps);
int lpf_write_perturbed_dual(Environment *env, vrnlp *lp, const char *file_name, double eps);
int lpf_write_perturbed_dual_device(Environment *env, vrnlp *lp, const char *file_name, vrniodevice *dev, double eps);
