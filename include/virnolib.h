/*
 * virnolib.h: public interface of the VIRNO callable library (libvirno1271.so).
 *
 * The library solves linear programs, pure network problems, convex quadratic
 * and quadratically constrained programs (second-order cones among them), and
 * their mixed-integer forms, by the simplex, barrier, branch-and-cut and Benders
 * decomposition optimizers.  Every exported function takes the environment first (and the
 * problem second where there is one) and returns an int status, 0 for success.
 *
 * This header carries the types and the text constants; the numeric constants
 * (the module's constant table), the parameter numbers and the declarations of
 * the API families are generated from the library's own tables into
 * virnolib_constants.h, virnolib_params.h and virnolib_api.h, which it
 * includes.
 */
#ifndef VIRNOLIB_H
#define VIRNOLIB_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "virnolib_constants.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VIRNO_BUILDING_LIBRARY)
#define VRN_API __attribute__((visibility("default")))
#else
#define VRN_API
#endif

/* The version as text, and the value 1e75 (VRN_BIGREAL). */
#define VRN_VERSION_STRING "12.7.1.0"
#define VRN_BIGREAL 1.0e75

typedef struct vrnenv *VRNENVptr;
typedef const struct vrnenv *VRNCENVptr;
typedef struct vrnlp *VRNLPptr;
typedef const struct vrnlp *VRNCLPptr;
typedef struct vrnnet *VRNNETptr;
typedef const struct vrnnet *VRNCNETptr;
typedef struct vrnchannel *VRNCHANNELptr;
typedef struct vrnserializer *VRNSERIALIZERptr;
typedef struct vrndeserializer *VRNDESERIALIZERptr;
typedef const struct vrnserializer *VRNCSERIALIZERptr;
typedef const struct vrndeserializer *VRNCDESERIALIZERptr;

typedef int VRNINT;
typedef long long VRNLONG;

#ifdef __cplusplus
}
#endif

#if __has_include("virnolib_params.h")
#include "virnolib_params.h"
#endif
#include "virnolib_api.h"

#endif /* VIRNOLIB_H */
