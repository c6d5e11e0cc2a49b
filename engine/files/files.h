// files: the face of the files area — the model, basis and save files as
// other areas call them.  It includes the area's public headers:
//   probfile   the problem-file dispatch (format decision, readers by format,
//              the writer chosen by type or extension);
//   mpsread, mpswrite, mpsutil, qprw   MPS files, their quadratic sections and
//              the field and name utilities of the column-oriented files;
//   lpread, lpwrite   LP files;
//   pertwrite  the perturbed-problem writers (SAV files; the SAV files
//              themselves are the sav area's, sav/sav.h);
//   readcopy   the solution and MIP-start read-and-copy drivers;
//   annotate   the annotation stores of a problem;
//   annofile   annotation files;
//   order_files  priority-order and pool filter files (linefile: their kit);
//   basisread, basisfile   basis files (reading, the restart load and the
//              restart file names; writing and recovery files).
// What only the file readers and writers use is in rowaccum.h, pwlbuild.h,
// lpchars.h, lpinfo.h, lpparse.h and the *_impl.h headers.
#pragma once

#include "files/annofile.h"
#include "files/annotate.h"
#include "files/basisfile.h"
#include "files/basisread.h"
#include "files/lpread.h"
#include "files/lpwrite.h"
#include "files/mpsread.h"
#include "files/mpsutil.h"
#include "files/mpswrite.h"
#include "files/order_files.h"
#include "files/pertwrite.h"
#include "files/probfile.h"
#include "files/qprw.h"
#include "files/readcopy.h"
