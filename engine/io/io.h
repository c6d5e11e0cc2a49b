// io: the face of the input/output area: the stream every file, buffer and
// caller's device is read or written through (stream.h) over the device
// interface (iodev.h) and the compressed devices (iozip.h), private temporary
// directories (tmpfile.h), the word coder of node-file blocks (wordzip.h),
// character converters and text byte lengths (ioconv.h), and correctly rounded
// number formatting and parsing (numfmt.h).
#pragma once

#include "io/ioconv.h"
#include "io/iodev.h"
#include "io/iozip.h"
#include "io/numfmt.h"
#include "io/stream.h"
#include "io/tmpfile.h"
#include "io/wordzip.h"
