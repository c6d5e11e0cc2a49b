// annofile: annotation files (see annofile.h).
#include "files/annofile.h"

#include <cmath>
#include <cstring>

#include "files/annotate.h"
#include "io/io.h"
#include "problem/problem.h"
#include "runtime/runtime.h"
#include "virnolib.h"
#include "xml/xml.h"

// Writes the annotations of a problem as an XML document and reads such a document back. Writing
// walks the double and long stores and prints the values that differ from each annotation's
// default. Reading is driven by the XML parser, which calls the start and end handlers; they share
// one AnnoReadState, whose level enforces the nesting of the tags. Values are collected while an
// object element is open and handed to the annotation in one call at its end tag. The reader fills
// fresh stores, which replace the problem's old ones only after a complete read.
IoBendersServices io_benders_services = {nullptr};

namespace {

constexpr const char *kTop = "VIRNOAnnotations";
constexpr const char *kAnnotation = "VIRNOAnnotation";
constexpr const char *kDeclaration = "<?xml version='1.0' encoding='utf-8'?>\n";
// Name warnings beyond this many are counted but not printed one by one; read_stream reports how
// many were held back.
constexpr int64_t kPrintedWarnings = 20;

// The codes double as nesting depths: the start handler copies the tag into AnnoReadState::level,
// so each code must equal the depth of its element (object is 3 and sits inside annotation, 2).
enum Tag : int32_t { TAG_TOP = 1, TAG_ANNOTATION = 2, TAG_OBJECT = 3, TAG_ANNO = 4, TAG_UNKNOWN = 0 };
const XmlTagEntry kTags[] = {
    {kTop, TAG_TOP}, {kAnnotation, TAG_ANNOTATION}, {"object", TAG_OBJECT}, {"anno", TAG_ANNO}, {nullptr, TAG_UNKNOWN}};

// ---------------------------------------------------------------------------
// Object names of each kind.

// The name of object i of the kind, or null when the kind keeps no names.
const char *object_name(vrnlp *lp, int kind, int i, char *buffer) {
  switch (kind) {
    case ANNO_KIND_OBJ: return lp->data->objname;
    case ANNO_KIND_COL: return lp_has_col_names(lp) ? lp->data->colname[i] : nullptr;
    case ANNO_KIND_ROW: return lp_has_row_names(lp) ? lp->data->rowname[i] : nullptr;
    // For this kind and the two below, the caller's buffer is passed along, so treat the name as
    // valid only until the next call with the same buffer.
    case ANNO_KIND_SOS: return mip_has_sos_names(lp) ? mip_sos_name_or_default(lp, i, buffer) : nullptr;
    case ANNO_KIND_IND: return mip_has_indicator_names(lp) ? mip_indicator_name(lp, i, buffer) : nullptr;
    case ANNO_KIND_QC: return qc_has_qconstr_names(lp) ? qc_get_qconstr_name(lp, i, buffer) : nullptr;
    default: return nullptr;
  }
}

// Decides in start_anno whether a lookup by name is tried at all. The objective test also protects
// find_object, which compares objname without a null check of its own.
bool kind_has_names(vrnlp *lp, int kind) {
  switch (kind) {
    case ANNO_KIND_OBJ: return lp->data->objname != nullptr;
    case ANNO_KIND_COL: return lp_has_col_names(lp) != 0;
    case ANNO_KIND_ROW: return lp_has_row_names(lp) != 0;
    case ANNO_KIND_SOS: return mip_has_sos_names(lp);
    case ANNO_KIND_IND: return mip_has_indicator_names(lp) != 0;
    case ANNO_KIND_QC: return qc_has_qconstr_names(lp) != 0;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Writing.

bool equal_values(const Annotation *a, const AnnotationValues &v, int i) {
  if (a->type == ANNO_TYPE_LONG) return static_cast<const int64_t *>(v.values)[i] == a->defval.l;
  const double x = static_cast<const double *>(v.values)[i];
  // NaN compares unequal even to itself; without this test a NaN default would make every NaN
  // value look like a deviation and be written out.
  if (std::isnan(x) && std::isnan(a->defval.d)) return true;
  return x == a->defval.d;
}

// Prints one annotation with its default and, per object kind, the values that deviate from it.
// With default 0 and column values 0, 7, 0 the object element of the columns holds a single anno,
// with index 1 and value 7.
int write_annotation(Environment *env, vrnlp *lp, IoStream *s, const Annotation *a) {
  const bool is_long = a->type == ANNO_TYPE_LONG;
  // The 0 after the stream leaves the element open, since its end tag is written separately below;
  // the anno elements pass 1 and get no end tag.
  int st = is_long ? xml_write_element(env, s, 0, kAnnotation, 3, XML_ATTR_TEXT, "name", a->name, XML_ATTR_TEXT,
                                       "type", "long", XML_ATTR_LONG, "default", static_cast<int64_t>(a->defval.l))
                   : xml_write_element(env, s, 0, kAnnotation, 3, XML_ATTR_TEXT, "name", a->name, XML_ATTR_TEXT,
                                       "type", "double", XML_ATTR_DOUBLE, "default", a->defval.d);
  char buffer[32];
  for (int kind = 0; kind < ANNO_KIND_COUNT && !st; ++kind) {
    const AnnotationValues &v = a->kinds[kind];
    // A kind without stored values gets no object element at all.
    if (v.length < 1 || !v.values) continue;
    st = xml_write_element(env, s, 0, "object", 1, XML_ATTR_INT, "type", kind);
    for (int i = 0; i < v.length && !st; ++i) {
      if (equal_values(a, v, i)) continue;
      // When a name exists both name and index are written: the reader tries the name first and
      // falls back on the index if the problem no longer has that name.
      const char *name = object_name(lp, kind, i, buffer);
      if (is_long) {
        const int64_t value = static_cast<const int64_t *>(v.values)[i];
        st = name ? xml_write_element(env, s, 1, "anno", 3, XML_ATTR_TEXT, "name", name, XML_ATTR_INT, "index", i,
                                      XML_ATTR_LONG, "value", value)
                  : xml_write_element(env, s, 1, "anno", 2, XML_ATTR_INT, "index", i, XML_ATTR_LONG, "value", value);
      } else {
        const double value = static_cast<const double *>(v.values)[i];
        st = name ? xml_write_element(env, s, 1, "anno", 3, XML_ATTR_TEXT, "name", name, XML_ATTR_INT, "index", i,
                                      XML_ATTR_DOUBLE, "value", value)
                  : xml_write_element(env, s, 1, "anno", 2, XML_ATTR_INT, "index", i, XML_ATTR_DOUBLE, "value",
                                      value);
      }
    }
    if (!st) st = xml_write_end_tag(env, s, "object");
  }
  // The first error ends both loops through their conditions, and the remaining end tags are then
  // skipped too.
  if (!st) st = xml_write_end_tag(env, s, kAnnotation);
  return st;
}

int write_file(Environment *env, vrnlp *lp, const char *file_name) {
  IoStream *s = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0,
                          nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s);
  if (st) return st;
  const size_t n = std::strlen(kDeclaration);
  // A short write of the declaration is turned into a file error here, because this call returns
  // an item count and not a status.
  if (io_stream_write_items(kDeclaration, 1, n, s) != n) st = VRNERR_FILE_IO;
  if (!st) st = xml_write_element(env, s, 0, kTop, 0);
  // Doubles are written before longs, and a null store is passed over. The order does not matter
  // to the reader, which picks the store by the type attribute.
  for (const AnnotationStore *store : {lp->dbl_annotations, lp->long_annotations})
    for (int k = 0; store && k < store->count && !st; ++k) st = write_annotation(env, lp, s, store->annotations[k]);
  if (!st) st = xml_write_end_tag(env, s, kTop);
  // The stream is closed after a failure as well. The status of the close counts only when nothing
  // failed earlier, so the first error is the one returned.
  const int closed = io_close_stream(env->allocator, &s);
  if (!st) st = closed;
  // A failed write leaves no truncated file behind; note that a file of that name that existed
  // before is gone as well.
  if (st) io_remove_file(file_name);
  return st;
}

// ---------------------------------------------------------------------------
// Reading.

struct AnnoReadState {
  Environment *env;
  vrnlp *lp;
  int level = 0;        // 0 outside, 1 in the top element, 2 in an annotation, 3 in object, 4 in anno
  int index = -1;       // current annotation
  int type = -1;        // its ANNO_TYPE_*
  int kind = -1;        // current object kind
  // Parallel arrays for the open object element: objects[k] is the index that the k-th value
  // belongs to. Only one of longs and doubles is allocated, chosen by type.
  int *objects = nullptr;
  int64_t *longs = nullptr;
  double *doubles = nullptr;
  int count = 0, capacity = 0;
  // Set by the start handler on an error, so that the end handler does not store a partly read
  // object.
  bool failed = false;
  int64_t warnings = 0;
  int *column_order = nullptr;  // sorted-name permutations, built on first use
  int *row_order = nullptr;
};

// Prints the message with the current line number, if there is an error channel, and returns the
// code negated. Failures such as exhausted memory come back as positive codes and print nothing
// here.
int fail(XmlParseState *ps, AnnoReadState *r, const char *text) {
  if (r->env->channel_ptr[0])
    msg_printf(r->env, r->env->channel_ptr[0], err_format_message(r->env, VRNERR_XMLPARSE),
               static_cast<long long>(xml_line_number(ps)), text);
  return -VRNERR_XMLPARSE;
}

void warn(XmlParseState *ps, AnnoReadState *r, const char *name) {
  // The count is raised before the tests, so it includes warnings that are not printed: 25 unknown
  // names give 20 messages and a final note about 5 more.
  if (++r->warnings > kPrintedWarnings || !r->env->channel_ptr[1]) return;
  msg_printf(r->env, r->env->channel_ptr[1], "Warning, line %lld: no object named '%.255s', the index is used.\n",
             static_cast<long long>(xml_line_number(ps)), name);
}

// Runs at each object end tag and once more after the parse, which may have stopped inside an
// object. The capacity must go back to 0 with the arrays, or append would write without
// allocating.
void clear_collection(AnnoReadState *r) {
  Allocator *a = r->env->allocator;
  mem_free(a, &r->objects);
  mem_free(a, &r->longs);
  mem_free(a, &r->doubles);
  r->count = r->capacity = 0;
}

int append(AnnoReadState *r, int object, int64_t lv, double dv) {
  if (r->count == r->capacity) {
    // Capacities run 128, 256, 512 and so on up to 2^29; refusing to double beyond that keeps the
    // int from overflowing.
    if (r->capacity >= (1 << 29)) return VRNERR_NO_MEMORY;
    const int cap = r->capacity ? 2 * r->capacity : 128;
    Allocator *a = r->env->allocator;
    // The capacity is updated only after both arrays have grown. If the second resize fails, the
    // old, smaller capacity still holds for both.
    if (!mem_resize_n(a, &r->objects, cap)) return VRNERR_NO_MEMORY;
    if (r->type == ANNO_TYPE_LONG ? !mem_resize_n(a, &r->longs, cap) : !mem_resize_n(a, &r->doubles, cap))
      return VRNERR_NO_MEMORY;
    r->capacity = cap;
  }
  r->objects[r->count] = object;
  if (r->type == ANNO_TYPE_LONG) r->longs[r->count] = lv;
  else r->doubles[r->count] = dv;
  ++r->count;
  return 0;
}

// The object of the kind with that name: 0 with its index, 1210 when absent.
int find_object(AnnoReadState *r, const char *name, int *index) {
  *index = -1;
  Environment *env = r->env;
  vrnlp *lp = r->lp;
  auto sorted = [env](int n, char **names, int **order) -> int {
    // The sorted order is built at the first lookup of its kind and reused for the rest of the
    // file, so later lookups pay only for the search.
    if (*order) return 0;
    *order = mem_alloc_n<int>(env, n > 0 ? n : 1);
    if (!*order) return VRNERR_NO_MEMORY;
    // The sort permutes indices and leaves the problem's name array alone; it starts from the
    // identity order.
    for (int k = 0; k < n; ++k) (*order)[k] = k;
    mps_sort_names(n, names, *order, env_counter(env));
    return 0;
  };
  switch (r->kind) {
    case ANNO_KIND_OBJ:
      // There is a single objective, so its index can only be 0.
      if (std::strcmp(lp->data->objname, name) == 0) *index = 0;
      break;
    case ANNO_KIND_COL: {
      const int n = lp_get_numcols(env, lp);
      if (int st = sorted(n, lp->data->colname, &r->column_order)) return st;
      *index = mps_find_name(env, lp->data->colname, name, r->column_order, n);
      break;
    }
    case ANNO_KIND_ROW: {
      const int n = lp_get_numrows(env, lp);
      if (int st = sorted(n, lp->data->rowname, &r->row_order)) return st;
      *index = mps_find_name(env, lp->data->rowname, name, r->row_order, n);
      break;
    }
    case ANNO_KIND_SOS: {
      const int st = mip_get_sos_index(env, lp, name, index);
      // Only an unknown name is tolerated; any other status goes up to the caller and ends the
      // read.
      if (st && st != VRNERR_NAME_NOT_FOUND) return st;
      break;
    }
    case ANNO_KIND_IND: {
      const int st = mip_has_indicator_names(lp) ? mip_get_indicator_index(env, lp, name, index) : VRNERR_NAME_NOT_FOUND;
      if (st && st != VRNERR_NAME_NOT_FOUND) return st;
      // The index is set back to -1 because the test at the end looks at the index alone, whatever
      // the lookup may have left in it.
      if (st) *index = -1;
      break;
    }
    case ANNO_KIND_QC: {
      const int st = qc_get_qconstr_index(env, lp, name, index);
      if (st && st != VRNERR_NAME_NOT_FOUND) return st;
      if (st) *index = -1;
      break;
    }
    default: break;
  }
  return *index >= 0 ? 0 : VRNERR_NAME_NOT_FOUND;
}

// Checks the three attributes, creates the annotation in the store of its type and makes it the
// current one for the object elements that follow.
int start_annotation(XmlParseState *ps, AnnoReadState *r, const char **attributes) {
  Environment *env = r->env;
  const char *name = xml_find_attribute("name", nullptr, attributes);
  if (!name) return fail(ps, r, "missing name attribute");
  const char *type = xml_find_attribute("type", nullptr, attributes);
  if (!type) return fail(ps, r, "missing type attribute");
  const char *def = xml_find_attribute("default", nullptr, attributes);
  if (!def) return fail(ps, r, "missing default attribute");
  char *name_copy = xml_copy_text(env->allocator, name, 0);
  char *type_copy = xml_copy_text(env->allocator, type, 0);
  // From here on failures are carried in st instead of returned, so that both copies are freed at
  // the end on every path.
  int st = name_copy && type_copy ? 0 : VRNERR_NO_MEMORY;
  int kind = 0;
  // The match is exact: "Long" or "int" gives 0 and is reported as an invalid type.
  if (!st) kind = std::strcmp(type_copy, "long") == 0 ? ANNO_TYPE_LONG
                  : std::strcmp(type_copy, "double") == 0 ? ANNO_TYPE_DOUBLE : 0;
  if (!st && !kind) st = fail(ps, r, "invalid type attribute");
  int converted = 0;
  int64_t lv = 0;
  double dv = 0.0;
  if (!st) st = kind == ANNO_TYPE_LONG ? xml_parse_long(env->allocator, def, 0, 0, &converted, &lv)
                                       : xml_parse_double(env->allocator, def, 0, &converted, &dv);
  // A zero status with converted still 0 means the text was not a usable number, which is an error
  // in the document.
  if (!st && !converted) st = fail(ps, r, "invalid default attribute");
  if (!st) {
    // The count before the creation is the index of the new annotation: with two long annotations
    // present, the next long one gets index 2. Longs and doubles are numbered separately, so index
    // has a meaning only together with type.
    const int before = kind == ANNO_TYPE_LONG ? io_num_long_annotations(env, r->lp) : io_num_dbl_annotations(env, r->lp);
    st = kind == ANNO_TYPE_LONG ? io_new_long_annotation(env, r->lp, name_copy, lv)
                                : io_new_dbl_annotation(env, r->lp, name_copy, dv);
    if (!st) {
      r->index = before;
      r->type = kind;
    }
  }
  mem_free(env->allocator, &name_copy);
  mem_free(env->allocator, &type_copy);
  return st;
}

int start_object(XmlParseState *ps, AnnoReadState *r, const char **attributes) {
  const char *type = xml_find_attribute("type", nullptr, attributes);
  if (!type) return fail(ps, r, "missing type attribute");
  int converted = 0;
  int64_t kind = -1;
  if (int st = xml_parse_long(r->env->allocator, type, 0, 0, &converted, &kind)) return st;
  // The range is checked on the 64-bit value before it is narrowed; a number such as 2^32 would
  // otherwise turn into kind 0.
  if (!converted || kind < 0 || kind >= ANNO_KIND_COUNT) return fail(ps, r, "invalid type attribute");
  r->kind = static_cast<int>(kind);
  return 0;
}

// Resolves the object by name first and by index second, converts the value by the type of the
// current annotation and appends the pair to the collection.
int start_anno(XmlParseState *ps, AnnoReadState *r, const char **attributes) {
  Environment *env = r->env;
  const char *value = xml_find_attribute("value", nullptr, attributes);
  if (!value) return fail(ps, r, "missing value attribute");
  const char *name = xml_find_attribute("name", nullptr, attributes);
  const char *index_text = xml_find_attribute("index", nullptr, attributes);
  if (!name && !index_text) return fail(ps, r, "missing name or index attribute");
  int object = -1;
  // A name is ignored when the problem keeps no names of this kind; the index then has to identify
  // the object.
  if (name && kind_has_names(r->lp, r->kind)) {
    char *copy = xml_copy_text(env->allocator, name, 0);
    if (!copy) return VRNERR_NO_MEMORY;
    const int st = find_object(r, copy, &object);
    // The warning is given only when an index can step in. Without one the unknown name becomes an
    // error just below.
    if (st == VRNERR_NAME_NOT_FOUND && index_text) warn(ps, r, copy);
    // The copy is released before the status is examined, so the error return does not leak it.
    mem_free(env->allocator, &copy);
    if (st && st != VRNERR_NAME_NOT_FOUND) return st;
  }
  if (object < 0) {
    if (!index_text) return fail(ps, r, "invalid name or index attribute");
    int converted = 0;
    int64_t i = -1;
    if (int st = xml_parse_long(env->allocator, index_text, 0, 0, &converted, &i)) return st;
    // The limit comes from the problem being annotated and not from the file: with 10 columns,
    // column indices 0 to 9 are accepted.
    if (!converted || i < 0 || i >= io_annotation_object_count(env, r->lp, r->kind))
      return fail(ps, r, "invalid name or index attribute");
    object = static_cast<int>(i);
  }
  int converted = 0;
  int64_t lv = 0;
  double dv = 0.0;
  if (r->type == ANNO_TYPE_LONG) {
    if (int st = xml_parse_long(env->allocator, value, 0, 0, &converted, &lv)) return st;
  } else if (r->type == ANNO_TYPE_DOUBLE) {
    if (int st = xml_parse_double(env->allocator, value, 0, &converted, &dv)) return st;
  } else {
    return 0;
  }
  if (!converted) return fail(ps, r, "invalid value attribute");
  // Repeated objects are not detected here; an object given twice is passed on twice, in document
  // order.
  return append(r, object, lv, dv);
}


// Reads the stream into new stores; the problem keeps its old ones unless the
// whole file was read.
int read_stream(Environment *env, vrnlp *lp, IoStream *s) {
  // The old stores are set aside and the problem starts with none, since the handlers create
  // annotations directly in the problem. The indices of the new annotations therefore start at 0,
  // and the file replaces the old annotations instead of adding to them.
  AnnotationStore *old_long = lp->long_annotations;
  AnnotationStore *old_dbl = lp->dbl_annotations;
  lp->long_annotations = nullptr;
  lp->dbl_annotations = nullptr;
  AnnoReadState r;
  r.env = env;
  r.lp = lp;
  XmlHandlerSet handlers{};
  handlers.context = &r;
  handlers.start = io_anno_start_element;
  handlers.end = io_anno_end_element;
  int st = xml_parse_stream(env->allocator, env, s, &handlers);
  if (!st && r.level != 0) st = -VRNERR_XMLPARSE;  // cannot happen with a well-formed document
  if (r.warnings > kPrintedWarnings && env->channel_ptr[1])
    msg_printf(env, env->channel_ptr[1], "%lld warnings not printed.\n",
               static_cast<long long>(r.warnings - kPrintedWarnings));
  // Needed after a parse that broke off inside an object element, whose end tag never cleared the
  // collection.
  clear_collection(&r);
  mem_free(env->allocator, &r.column_order);
  mem_free(env->allocator, &r.row_order);
  // Exactly one generation of stores survives: after an error the partly filled new ones are freed
  // and the old ones put back, otherwise the old ones are freed.
  if (st) {
    io_free_annotation_store(env, &lp->long_annotations);
    io_free_annotation_store(env, &lp->dbl_annotations);
    lp->long_annotations = old_long;
    lp->dbl_annotations = old_dbl;
  } else {
    io_free_annotation_store(env, &old_long);
    io_free_annotation_store(env, &old_dbl);
  }
  return st;
}

}  // namespace

// Called by the parser for each opening tag. A tag is accepted only one level below its parent, so
// an object is valid at level 2 and an anno at level 3.
int io_anno_start_element(XmlParseState *ps, void *state, const char *name, const char **attributes) {
  AnnoReadState *r = static_cast<AnnoReadState *>(state);
  const int32_t tag = xml_tag_code(name, kTags);
  int st = 0;
  switch (tag) {
    case TAG_TOP:
      if (r->level != 0) st = fail(ps, r, "unexpected <VIRNOAnnotations> tag");
      break;
    case TAG_ANNOTATION:
      st = r->level != 1 ? fail(ps, r, "unexpected <VIRNOAnnotation> tag") : start_annotation(ps, r, attributes);
      break;
    case TAG_OBJECT:
      st = r->level != 2 ? fail(ps, r, "unexpected <object> tag") : start_object(ps, r, attributes);
      break;
    case TAG_ANNO:
      st = r->level != 3 ? fail(ps, r, "unexpected <anno> tag") : start_anno(ps, r, attributes);
      break;
    default: st = fail(ps, r, "unknown tag"); break;
  }
  // Moves one level down, since the tag code equals the depth of its element. An unknown tag has
  // code 0 and must not reset the level.
  if (tag != TAG_UNKNOWN) r->level = tag;
  if (st) r->failed = true;
  return st;
}

// Called for each closing tag: steps the level back to that of the parent element and, for an
// object, stores what its anno elements collected.
int io_anno_end_element(XmlParseState *, void *state, const char *name) {
  AnnoReadState *r = static_cast<AnnoReadState *>(state);
  int st = 0;
  switch (xml_tag_code(name, kTags)) {
    case TAG_TOP: r->level = 0; break;
    case TAG_ANNOTATION:
      // Without a current annotation an object end tag stores nothing.
      r->index = r->type = -1;
      r->level = 1;
      break;
    // Back to the level inside the object, so that a sibling anno is accepted next.
    case TAG_ANNO: r->level = 3; break;
    case TAG_OBJECT:
      // Nothing is stored after a failed start tag or for an object without anno elements; the
      // annotation then keeps its default for that kind.
      if (!r->failed && r->count > 0 && r->index >= 0) {
        st = r->type == ANNO_TYPE_LONG
                 ? io_set_long_annotation_values(r->env, r->lp, r->index, r->kind, r->count, r->objects,
                                                 reinterpret_cast<const long long *>(r->longs))
                 : io_set_dbl_annotation_values(r->env, r->lp, r->index, r->kind, r->count, r->objects, r->doubles);
      }
      r->kind = -1;
      r->level = 2;
      // The next object may be of another kind or belong to an annotation of the other type, so it
      // has to start with an empty collection.
      clear_collection(r);
      break;
    default: break;
  }
  return st;
}

int io_write_annotations(Environment *env, vrnlp *lp, const char *file_name) {
  return write_file(env, lp, file_name);
}

// Writes the annotations that the Benders service puts into the problem instead of the user's own.
// The own stores are detached for the duration and put back on every path, so the problem's
// annotations are unchanged afterwards.
int io_write_benders_annotation(Environment *env, vrnlp *lp, const char *file_name) {
  AnnotationStore *own_long = lp->long_annotations;
  AnnotationStore *own_dbl = lp->dbl_annotations;
  lp->long_annotations = nullptr;
  lp->dbl_annotations = nullptr;
  int st = 0;
  // The service pointer starts as null, so it has to be installed before this call can write
  // anything; until then the call reports an unsupported operation and creates no file.
  if (io_benders_services.check_partition_annotation) {
    st = io_benders_services.check_partition_annotation(env, lp);
  } else {
    msg_printf(env, env->channel_ptr[0], "VIRNO Error %5d: %s are not supported by this build.\n",
               VRNERR_UNSUPPORTED_OPERATION, "Benders decompositions");
    st = -VRNERR_UNSUPPORTED_OPERATION;
  }
  if (!st) st = write_file(env, lp, file_name);
  // The temporary stores are freed before the own ones are put back; in the other order the user's
  // annotations would be destroyed.
  io_free_annotation_store(env, &lp->long_annotations);
  io_free_annotation_store(env, &lp->dbl_annotations);
  lp->long_annotations = own_long;
  lp->dbl_annotations = own_dbl;
  return st;
}

int io_read_annotations_file(Environment *env, vrnlp *lp, const char *file_name) {
  // A null and an empty file name are both refused before a stream is opened.
  if (!file_name || !*file_name) return VRNERR_BAD_ARGUMENT;
  IoStream *s = nullptr;
  int st = io_open_stream(env->allocator, env, file_name, nullptr, nullptr, nullptr, nullptr, "r", nullptr, 0,
                          nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s);
  if (st) return st;
  // The stream is closed whatever the read returns, and the status of the read is the one handed
  // back.
  st = read_stream(env, lp, s);
  io_close_stream(env->allocator, &s);
  return st;
}

// Same reading path as for a file, with the stream opened on memory. The unnamed text argument is
// not used.
int io_read_annotations_buffer(Environment *env, vrnlp *lp, const char *, const char *buffer, int64_t length) {
  if (!env) return VRNERR_NO_ENVIRONMENT;
  IoStream *s = nullptr;
  // With a null buffer the given length is ignored and 0 is passed, so no bytes are read through
  // the null pointer.
  int st = io_open_stream(env->allocator, env, nullptr, buffer ? buffer : "", nullptr, nullptr, nullptr, "r",
                          nullptr, buffer ? length : 0, nullptr, IO_NO_ENCODING, IO_COMPRESS_AUTO, &s);
  if (st) return st;
  st = read_stream(env, lp, s);
  io_close_stream(env->allocator, &s);
  return st;
}
