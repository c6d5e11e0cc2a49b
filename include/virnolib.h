/*
 * virnolib.h: public interface of the VIRNO callable library (libvirno1271.so).
 *
 * The library solves linear, quadratic, quadratically constrained and conic
 * programs and their mixed-integer forms.  Every exported function takes the
 * environment first (and the problem second where there is one) and returns an
 * int status, 0 for success.
 *
 * This header carries the types and the fixed constants; the parameter numbers
 * and the declarations of the API families are generated from the library's own
 * tables into virnolib_params.h and virnolib_api.h, which it includes.
 */
#ifndef VIRNOLIB_H
#define VIRNOLIB_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VIRNO_BUILDING_LIBRARY)
#define VRN_API __attribute__((visibility("default")))
#else
#define VRN_API
#endif

#define VRN_VERSION 12070100
#define VRN_VERSION_STRING "12.7.1.0"
#define VRN_INFBOUND 1.0e20
#define VRN_BIGREAL 1.0e75
#define VRN_BIGINT 2100000000
#define VRN_BIGLONG 9223372036800000000LL
#define VRN_STR_PARAM_MAX 512

/* Objective sense. */
#define VRN_MIN 1
#define VRN_MAX -1

#define VRN_PARAMTYPE_NONE 0
#define VRN_PARAMTYPE_INT 1
#define VRN_PARAMTYPE_DOUBLE 2
#define VRN_PARAMTYPE_STRING 3
#define VRN_PARAMTYPE_LONG 4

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
