// annofile: annotation files, the XML form of a problem's long and double
// annotations.
//
// <?xml version='1.0' encoding='utf-8'?>
// <VIRNOAnnotations>
// <VIRNOAnnotation name='group' type='long' default='0'>
// <object type='1'>
// <anno name='x4' index='3' value='2'/>
// </object>
// </VIRNOAnnotation>
// </VIRNOAnnotations>
//
// Double annotations come first, then long ones, each in index order; per
// object kind (0 objective, 1 columns, 2 rows, 3 SOS sets, 4 indicator and
// 5 quadratic constraints) with stored values, one object element listing the
// objects whose value differs from the default.  The reader accepts the tags
// with or without the prefix "virno:", finds an object by its name when the
// kind has names, else (with a warning when the name is unknown) by its index.
// A read builds new stores and gives them to the problem only when the whole
// file was read: a failed read leaves the problem's annotations as they were.
#pragma once

#include <cstdint>

struct Environment;
struct vrnlp;
struct XmlParseState;

// Writes every annotation to the named file (compressed by the name's
// suffix); a file left incomplete by a failure is removed.
int io_write_annotations(Environment *env, vrnlp *lp, const char *file_name);
// Writes the automatic Benders partition (the long annotation
// "vrnBendersPartition" made by bd_check_partition_annotation) alone.
int io_write_benders_annotation(Environment *env, vrnlp *lp, const char *file_name);
// Replaces every annotation by those of the file (compression probed): 0, 1003
// for an empty name, an open failure, -1425 after a line-numbered message,
// 1001, 1222, or a status of the stores.
int io_read_annotations_file(Environment *env, vrnlp *lp, const char *file_name);
// The same from a memory buffer of length bytes; 1002 without environment.
int io_read_annotations_buffer(Environment *env, vrnlp *lp, const char *unused, const char *buffer, int64_t length);

// The reader's handlers for xml_parse_stream (context: the read state).
int io_anno_start_element(XmlParseState *state, void *read_state, const char *name, const char **attributes);
int io_anno_end_element(XmlParseState *state, void *read_state, const char *name);

// Provided by the Benders decomposition (benders/partition.cpp): creates the
// long annotation "vrnBendersPartition" with the automatic partition of the
// problem's columns when the problem lacks it.  A null entry is a build
// without the decomposition: writing the partition fails naming it.
struct IoBendersServices {
  int (*check_partition_annotation)(Environment *env, vrnlp *lp);
};
extern IoBendersServices io_benders_services;
