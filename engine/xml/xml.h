// xml: the face of the xml area — the XML writer, the solution, solution-pool
// and MIP-start XML files with their readers, and the event-driven XML reader
// over expat on which other readers build.
//   writer      the XmlWriter (indented, double-quoted attributes) and the
//               one-tag element writer (single-quoted attributes);
//   solution_files  the solution, pool and MIP-start writers and their readers;
//   reader      the event reader (XmlHandlerSet) and its attribute helpers.
#pragma once

#include "xml/reader.h"
#include "xml/solution_files.h"
#include "xml/writer.h"
