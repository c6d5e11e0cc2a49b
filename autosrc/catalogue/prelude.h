/* Types of the API families: the integer types, the callback function types, the
 * serializer and deserializer records and the I/O device record.  Copied into
 * virnolib_api.h ahead of the declarations of every family. */

typedef int VRNDIM;                  /* object indices and counts: 32 bits in every family */
typedef char VRNBYTE;                /* serializer byte */
typedef short VRNSHORT;              /* serializer 16-bit integer */
typedef struct vrnchangecache *VRNCHANGECACHEptr;   /* change cache of a problem */
struct NameSet;                      /* a set of names (VRNEnsAddNames) */
typedef struct SiftState *VRNSIFTptr;  /* the state of a sifting run, handed to a sifting callback */

/* Callback function types.  Every callback returns an int; the engine passes the
 * environment, the optimizer's callback data, the where-from code and the user
 * handle first. */
typedef int (*VRNLPCALLBACKFUNC)(VRNCENVptr env, void *cbdata, int wherefrom, void *cbhandle);
typedef VRNLPCALLBACKFUNC VRNNETCALLBACKFUNC;
typedef VRNLPCALLBACKFUNC VRNTUNINGCALLBACKFUNC;
typedef VRNLPCALLBACKFUNC VRNINFOCALLBACKFUNC;
typedef VRNLPCALLBACKFUNC VRNMIPCALLBACKFUNC;
/* Sifting callback: called after each working solve with the sifting state; it
 * changes the working problem through VRNsiftaddcols, VRNsiftdelcols and
 * VRNsiftsetmethod (the reserved argument is 0). */
typedef int (*VRNSIFTCALLBACKFUNC)(VRNCENVptr env, VRNSIFTptr sift, int reserved, void *cbhandle);
typedef void (*VRNPROFCALLBACKFUNC)(VRNCENVptr env, int code, void *cbhandle);
typedef void (*VRNMSGFUNC)(void *handle, const char *message);
typedef int (*VRNTERMINATEFUNC)(VRNENVptr env, void *handle);
typedef int (*VRNPAUSEFUNC)(VRNENVptr env, void **running_problem, int64_t units, void *handle);
typedef int (*VRNCUTCALLBACKFUNC)(VRNCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                  int *useraction_p);
typedef VRNCUTCALLBACKFUNC VRNLAZYCONSTRAINTCALLBACKFUNC;
typedef VRNCUTCALLBACKFUNC VRNUSERCUTCALLBACKFUNC;
typedef VRNCUTCALLBACKFUNC VRNSOLVECALLBACKFUNC;
typedef int (*VRNBRANCHCALLBACKFUNC)(VRNCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                     int brtype, VRNDIM sos, int nodecnt, VRNDIM bdcnt,
                                     const VRNDIM *nodebeg, const VRNDIM *indices, const char *lu,
                                     const double *bd, const double *nodeest, int *useraction_p);
typedef int (*VRNHEURISTICCALLBACKFUNC)(VRNCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                        double *objval_p, double *x, int *checkfeas_p,
                                        int *useraction_p);
typedef int (*VRNINCUMBENTCALLBACKFUNC)(VRNCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                        double objval, double *x, int *isfeas_p, int *useraction_p);
/* Delete-node and node callbacks: int sequence numbers and node indices in the
 * classic family, 64-bit ones in the VRNS and VRNL families. */
typedef void (*VRNDELETENODECALLBACKFUNC)(VRNCENVptr env, int wherefrom, void *cbhandle, int seqnum,
                                          void *handle);
typedef int (*VRNNODECALLBACKFUNC)(VRNCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                   int *nodeindex, int *useraction);
typedef void (*VRNDELETENODECALLBACKFUNC64)(VRNCENVptr env, int wherefrom, void *cbhandle,
                                            VRNLONG seqnum, void *handle);
typedef int (*VRNNODECALLBACKFUNC64)(VRNCENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                     VRNLONG *nodeindex, int *useraction);

/* The serializer: a growing buffer of values in big-endian byte order.  Every
 * operation is called through the member of the record, with the record first. */
struct vrnserializer {
  int (*addbyte)(struct vrnserializer *ser, VRNBYTE value);
  int (*addshort)(struct vrnserializer *ser, VRNSHORT value);
  int (*addint)(struct vrnserializer *ser, VRNINT value);
  int (*addlong)(struct vrnserializer *ser, VRNLONG value);
  int (*addfloat)(struct vrnserializer *ser, float value);
  int (*adddouble)(struct vrnserializer *ser, double value);
  int (*addbytes)(struct vrnserializer *ser, VRNLONG count, const VRNBYTE *values);
  int (*addshorts)(struct vrnserializer *ser, VRNLONG count, const VRNSHORT *values);
  int (*addints)(struct vrnserializer *ser, VRNLONG count, const VRNINT *values);
  int (*addlongs)(struct vrnserializer *ser, VRNLONG count, const VRNLONG *values);
  int (*addfloats)(struct vrnserializer *ser, VRNLONG count, const float *values);
  int (*adddoubles)(struct vrnserializer *ser, VRNLONG count, const double *values);
  unsigned char *buffer;   /* bytes written so far; null until the first append */
  VRNLONG length;          /* bytes written (the next write position) */
  VRNLONG capacity;        /* bytes allocated for the buffer */
};

/* The deserializer: bounded big-endian reads over the caller's buffer. */
struct vrndeserializer {
  int (*getbyte)(struct vrndeserializer *deser, VRNBYTE *value_p);
  int (*getshort)(struct vrndeserializer *deser, VRNSHORT *value_p);
  int (*getint)(struct vrndeserializer *deser, VRNINT *value_p);
  int (*getlong)(struct vrndeserializer *deser, VRNLONG *value_p);
  int (*getfloat)(struct vrndeserializer *deser, float *value_p);
  int (*getdouble)(struct vrndeserializer *deser, double *value_p);
  int (*getbytes)(struct vrndeserializer *deser, VRNLONG count, VRNBYTE *values);
  int (*getshorts)(struct vrndeserializer *deser, VRNLONG count, VRNSHORT *values);
  int (*getints)(struct vrndeserializer *deser, VRNLONG count, VRNINT *values);
  int (*getlongs)(struct vrndeserializer *deser, VRNLONG count, VRNLONG *values);
  int (*getfloats)(struct vrndeserializer *deser, VRNLONG count, float *values);
  int (*getdoubles)(struct vrndeserializer *deser, VRNLONG count, double *values);
  const unsigned char *buffer;   /* the caller's buffer (not copied, not owned) */
  VRNLONG position;              /* bytes consumed so far */
  VRNLONG size;                  /* total bytes in the buffer */
};

#ifndef VRNIODEVICE_DEFINED
#define VRNIODEVICE_DEFINED
/* The I/O device record: nine operations, each receiving the device itself last. */
typedef struct vrniodevice {
  int (*vrniodev_eof)(struct vrniodevice *dev);
  int (*vrniodev_error)(struct vrniodevice *dev);
  int (*vrniodev_rewind)(struct vrniodevice *dev);
  int (*vrniodev_flush)(struct vrniodevice *dev);
  int (*vrniodev_close)(struct vrniodevice *dev);
  int (*vrniodev_putc)(int c, struct vrniodevice *dev);
  int (*vrniodev_puts)(const char *text, struct vrniodevice *dev);
  size_t (*vrniodev_read)(void *buf, size_t len, struct vrniodevice *dev);
  size_t (*vrniodev_write)(const void *data, size_t len, struct vrniodevice *dev);
} vrniodevice;
typedef vrniodevice VRNIODEVICE;
#endif

/* Record filled by VRNEgetasyncmipprogress. */
typedef struct vrnasyncmipprogress {
  VRNLONG nodecnt;
  int word_a;
  int word_b;
  void *pointer;
  VRNLONG nodesleft;
  double incumbent;
  double bestbound;
  VRNLONG reserved;
  int numvalues;
  double *values;
} VRNASYNCMIPPROGRESS;
