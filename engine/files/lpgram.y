/* lpgram: the grammar of LP files for the reader on the generated parser, as
   a bison input.  bison turns it into lpf_parse, a pure LALR(1) parser over the
   tokens of the scanner (lplex.re) whose state and value stacks start with 200
   entries and double up to 10000, taken from the parse pool.

   A file is: the objective, any number of row sections (constraints, lazy
   constraints, user cuts), then at most one each of bounds, binaries,
   generals, semi-continuous, SOS and piecewise-linear sections, in this order,
   and the end keyword.  Each rule's action hands what it recognised to a
   grammar action (lpaction.cpp) and frees the parse values it consumed; an
   action that fails stores its status, reports it through lpf_parse_error and
   ends the parse (YYABORT, result 1).  Values still on the stacks when a parse
   ends early are freed by lpf_destroy_value.  Line feeds are tokens where the
   scanner does not absorb them: they may follow any sign, a term (so a row
   may continue before its sense), a name of a type list, the argument column
   and the first slope of a definition, and end every row, bound and empty
   set. */

%require "3.2"
%define api.pure full
%define api.prefix {lpf_}
%define api.header.include {"files/lpgram.h"}
%define parse.error simple
%param {LpScanner *scanner}
%parse-param {LpParseState *ps}
/* The grammar is free of conflicts: every line feed, sign and bracket has one
   reading with one token of lookahead.  bison fails the build when a change
   brings one in. */
%expect 0

%code requires {
#include "files/lpparse_impl.h"

// A breakpoint token's two coordinates.
struct LpPoint {
  double x;
  double y;
};

// A recognised row waiting for its line feed: how it is stored, the sign
// before its bracket and its right-hand side.
enum : int { LPF_ROW_LINEAR = 0, LPF_ROW_INDICATOR = 1, LPF_ROW_BRACKET = 2 };
struct LpRowValue {
  int kind;               // LPF_ROW_*
  int sign;               // '+' or '-' before the bracket
  LpRhsNode *rhs;         // sense and right-hand side
};
}

%union {
  double num;             /* numbers, bound values, slopes */
  int ival;               /* objective sense, sign '+' or '-', sense 'L', 'G', 'E' */
  char *text;             /* names and labels (pool texts) */
  LpTermNode *term;       /* terms and SOS members */
  LpQuadTermNode *quad;   /* products and squares */
  LpIndicatorNode *ind;   /* indicator heads */
  LpRhsNode *rhs;         /* sense and right-hand side of a row */
  LpPoint point;          /* breakpoints */
  LpRowValue row;         /* a row before its line feed */
}

%code provides {
// The next token: its code (0 at the end of the input), its value through
// value.
int lpf_scan_token(LPF_STYPE *value, LpScanner *scanner);
}

%code {
#include "runtime/error.h"

// The parser's stacks grow in the parse pool.
#define YYMALLOC(bytes) lp_mem_alloc(ps->pool, (bytes))
#define YYFREE(block) lp_mem_free(ps->pool, (block))

namespace {

int lpf_lex(LPF_STYPE *value, LpScanner *scanner) { return lpf_scan_token(value, scanner); }

void lpf_error(LpScanner *scanner, LpParseState *ps, const char *message) {
  lpf_parse_error(scanner, ps, message);
}

}  // namespace

// Ends the parse with the status st when it is not 0 (the first status
// recorded stays).
#define LPF_CHECK(st)                              \
  do {                                             \
    int lpf_st_ = (st);                            \
    if (lpf_st_) {                                 \
      if (!ps->status) ps->status = lpf_st_;       \
      lpf_parse_error(scanner, ps, "action");      \
      YYABORT;                                     \
    }                                              \
  } while (0)
}

%destructor { lpf_destroy_value(ps, LPV_TEXT, $$); } <text>
%destructor { lpf_destroy_value(ps, LPV_TERM, $$); } <term>
%destructor { lpf_destroy_value(ps, LPV_QUAD, $$); } <quad>
%destructor { lpf_destroy_value(ps, LPV_INDICATOR, $$); } <ind>
%destructor { lpf_destroy_value(ps, LPV_RHS, $$); } <rhs>
%destructor { lpf_destroy_value(ps, LPV_RHS, $$.rhs); } <row>

%token LPT_END 258 LPT_SUBJECT_TO 259 LPT_LAZY 260 LPT_USER_CUTS 261 LPT_BOUNDS 262
%token LPT_GENERALS 263 LPT_BINARIES 264 LPT_SEMI 265 LPT_SOS 266 LPT_S1 267 LPT_S2 268
%token LPT_PWL 269 LPT_NEWLINE 270 LPT_LE 271 LPT_GE 272 LPT_INF 273 LPT_MINUS_INF 274
%token LPT_FREE 275 LPT_EQ 276 LPT_MINUS 277 LPT_PLUS 278 LPT_TIMES 279 LPT_LBRACKET 280
%token LPT_RBRACKET_HALF 281 LPT_RBRACKET 282 LPT_SQUARE 283 LPT_OTHER 284
%token <ival> LPT_OBJSENSE 285
%token <num> LPT_NUMBER 286
%token <text> LPT_NAME 287 LPT_LABEL 288
%token <term> LPT_TERM 289 LPT_SOS_MEMBER 290
%token <ind> LPT_INDICATOR 291
%token <point> LPT_BREAKPOINT 292

%type <ival> sign sense
%type <num> number bound_value slope
%type <term> term
%type <quad> quad_term
%type <rhs> rhs
%type <row> row_body

%%

file
  : opt_line_feeds objective row_sections bounds_part binaries_part generals_part semi_part sos_part pwl_part end
  ;

opt_line_feeds
  : %empty
  | line_feeds
  ;

line_feeds
  : LPT_NEWLINE
  | line_feeds LPT_NEWLINE
  ;

/* --- the objective ------------------------------------------------------ */

objective
  : sense_keyword
  | sense_keyword objective_body          { LPF_CHECK(lpa_end_objective(ps)); }
  ;

sense_keyword
  : LPT_OBJSENSE                          { LPF_CHECK(lpa_set_objective_sense(ps, $1)); }
  ;

objective_body
  : objective_expression
  | label
  | label objective_expression
  ;

objective_expression
  : linear
  | linear sign number line_feeds         { LPF_CHECK(lpa_set_objective_constant(ps, lpf_apply_sign($2, $3))); }
  | number line_feeds                     { LPF_CHECK(lpa_set_objective_constant(ps, $1)); }
  | sign number line_feeds                { LPF_CHECK(lpa_set_objective_constant(ps, lpf_apply_sign($1, $2))); }
  | objective_bracket
  | objective_bracket sign number line_feeds
                                          { LPF_CHECK(lpa_set_objective_constant(ps, lpf_apply_sign($2, $3))); }
  | linear sign objective_bracket         { LPF_CHECK(lpa_sign_quadratic_objective(ps, $2)); }
  | linear sign objective_bracket sign number line_feeds
      {
        LPF_CHECK(lpa_sign_quadratic_objective(ps, $2));
        LPF_CHECK(lpa_set_objective_constant(ps, lpf_apply_sign($4, $5)));
      }
  ;

/* Both closings read the terms in the halved form of the objective. */
objective_bracket
  : LPT_LBRACKET opt_quadratic_terms LPT_RBRACKET_HALF
  | LPT_LBRACKET opt_quadratic_terms LPT_RBRACKET
  ;

row_bracket
  : LPT_LBRACKET opt_quadratic_terms LPT_RBRACKET
  ;

opt_quadratic_terms
  : %empty
  | quadratic_terms
  ;

quadratic_terms
  : quad_term
      {
        int st = lpa_add_quadratic_term(ps, $1);
        lpf_free_quad_term(ps, $1);
        LPF_CHECK(st);
      }
  | sign quad_term
      {
        int st = lpa_add_quadratic_term(ps, lpf_negate_quad_term($1, $2));
        lpf_free_quad_term(ps, $2);
        LPF_CHECK(st);
      }
  | quadratic_terms sign quad_term
      {
        int st = lpa_add_quadratic_term(ps, lpf_negate_quad_term($2, $3));
        lpf_free_quad_term(ps, $3);
        LPF_CHECK(st);
      }
  | quadratic_terms LPT_NEWLINE
  ;

quad_term
  : term LPT_TIMES term
      {
        $$ = lpf_new_quad_term(ps, $1, $3);
        if (!$$) LPF_CHECK(VRNERR_NO_MEMORY);
      }
  | term LPT_SQUARE
      {
        $$ = lpf_new_quad_term(ps, $1, nullptr);
        if (!$$) LPF_CHECK(VRNERR_NO_MEMORY);
      }
  ;

linear
  : term
      {
        int st = lpa_add_linear_term(ps, $1);
        lpf_free_term(ps, $1);
        LPF_CHECK(st);
      }
  | sign term
      {
        int st = lpa_add_linear_term(ps, lpf_negate_term($1, $2));
        lpf_free_term(ps, $2);
        LPF_CHECK(st);
      }
  | linear sign term
      {
        int st = lpa_add_linear_term(ps, lpf_negate_term($2, $3));
        lpf_free_term(ps, $3);
        LPF_CHECK(st);
      }
  | linear LPT_NEWLINE
  ;

term
  : LPT_NAME
      {
        $$ = lpf_new_term_on(ps, 1.0, $1);
        if (!$$) LPF_CHECK(VRNERR_NO_MEMORY);
      }
  | LPT_TERM
      {
        $$ = $1;
        if (!$$) LPF_CHECK(ps->status ? ps->status : VRNERR_NO_MEMORY);
      }
  ;

sign
  : LPT_MINUS                             { $$ = '-'; }
  | LPT_PLUS                              { $$ = '+'; }
  | sign LPT_NEWLINE                      { $$ = $1; }
  ;

number
  : LPT_NUMBER
      {
        $$ = $1;
        LPF_CHECK(ps->status);
      }
  ;

label
  : LPT_LABEL
      {
        int st = $1 ? lpa_set_row_name(ps, $1) : VRNERR_NO_MEMORY;
        lp_mem_free(ps->pool, $1);
        LPF_CHECK(st);
      }
  ;

/* --- row sections ------------------------------------------------------- */

row_sections
  : %empty
  | row_sections row_section
  ;

row_section
  : section_keyword
  | section_keyword rows
  ;

section_keyword
  : LPT_SUBJECT_TO                        { LPF_CHECK(lpa_set_section(ps, 0)); }
  | LPT_LAZY                              { LPF_CHECK(lpa_set_section(ps, 1)); }
  | LPT_USER_CUTS                         { LPF_CHECK(lpa_set_section(ps, 2)); }
  ;

rows
  : row_item
  | rows row_item
  ;

row_item
  : row
  | label row
  ;

/* A row is stored once its first line feed has been read, before the lines
   after it: the line before the scanner's current one is then the row's last
   line, which the messages of a refused row name. */
row
  : row_body LPT_NEWLINE
      {
        int st = 0;
        switch ($1.kind) {
          case LPF_ROW_LINEAR: st = lpa_add_row(ps, $1.rhs); break;
          case LPF_ROW_INDICATOR: st = lpa_add_indicator_row(ps, $1.rhs); break;
          default: st = lpa_add_constraint(ps, $1.sign, $1.rhs); break;
        }
        // The row body stays on the stack below this action: its value is
        // consumed here and must not be freed again when the parse ends.
        lpf_free_rhs(ps, $1.rhs);
        $1.rhs = nullptr;
        LPF_CHECK(st);
      }
    opt_line_feeds
  ;

row_body
  : linear rhs                            { $$ = LpRowValue{LPF_ROW_LINEAR, '+', $2}; }
  | indicator_head linear rhs             { $$ = LpRowValue{LPF_ROW_INDICATOR, '+', $3}; }
  | indicator_head rhs                    { $$ = LpRowValue{LPF_ROW_INDICATOR, '+', $2}; }
  | row_bracket rhs                       { $$ = LpRowValue{LPF_ROW_BRACKET, '+', $2}; }
  | linear sign row_bracket rhs           { $$ = LpRowValue{LPF_ROW_BRACKET, $2, $4}; }
  | rhs                                   { $$ = LpRowValue{LPF_ROW_LINEAR, '+', $1}; }
  ;

indicator_head
  : LPT_INDICATOR
      {
        int st = lpa_set_indicator(ps, $1);
        lpf_free_indicator_node(ps, $1);
        LPF_CHECK(st);
      }
  ;

rhs
  : sense number
      {
        $$ = lpf_new_rhs(ps, $1, $2);
        if (!$$) LPF_CHECK(VRNERR_NO_MEMORY);
      }
  | sense sign number
      {
        $$ = lpf_new_rhs(ps, $1, lpf_apply_sign($2, $3));
        if (!$$) LPF_CHECK(VRNERR_NO_MEMORY);
      }
  ;

sense
  : LPT_LE                                { $$ = 'L'; }
  | LPT_GE                                { $$ = 'G'; }
  | LPT_EQ                                { $$ = 'E'; }
  ;

/* --- bounds --------------------------------------------------------------- */

bounds_part
  : %empty
  | LPT_BOUNDS line_feeds
  | LPT_BOUNDS line_feeds bounds
  ;

bounds
  : bound
  | bounds bound
  ;

bound
  : bound_value sense LPT_NAME sense bound_value line_feeds
      {
        int st = $3 ? lpa_set_bounds_both(ps, $1, $2, $3, $4, $5) : VRNERR_NO_MEMORY;
        lp_mem_free(ps->pool, $3);
        LPF_CHECK(st);
      }
  | bound_value sense LPT_NAME line_feeds
      {
        int st = $3 ? lpa_set_bound_number_first(ps, $1, $2, $3) : VRNERR_NO_MEMORY;
        lp_mem_free(ps->pool, $3);
        LPF_CHECK(st);
      }
  | LPT_NAME sense bound_value line_feeds
      {
        int st = $1 ? lpa_set_bound_name_first(ps, $1, $2, $3) : VRNERR_NO_MEMORY;
        lp_mem_free(ps->pool, $1);
        LPF_CHECK(st);
      }
  | LPT_NAME LPT_FREE line_feeds
      {
        int st = $1 ? lpa_set_bounds_both(ps, -LPP_INFINITY, 'L', $1, 'L', LPP_INFINITY) : VRNERR_NO_MEMORY;
        lp_mem_free(ps->pool, $1);
        LPF_CHECK(st);
      }
  ;

bound_value
  : number
  | sign number                           { $$ = lpf_apply_sign($1, $2); }
  | LPT_INF                               { $$ = LPP_INFINITY; }
  | LPT_MINUS_INF                         { $$ = -LPP_INFINITY; }
  ;

/* --- type sections ------------------------------------------------------ */

binaries_part
  : %empty
  | LPT_BINARIES line_feeds
  | LPT_BINARIES line_feeds name_list     { LPF_CHECK(lpa_set_types(ps, 'B')); }
  ;

generals_part
  : %empty
  | LPT_GENERALS line_feeds
  | LPT_GENERALS line_feeds name_list     { LPF_CHECK(lpa_set_types(ps, 'I')); }
  ;

semi_part
  : %empty
  | LPT_SEMI line_feeds
  | LPT_SEMI line_feeds name_list         { LPF_CHECK(lpa_set_types(ps, 'S')); }
  ;

name_list
  : LPT_NAME
      {
        int st = lpa_add_name_term(ps, $1);
        lp_mem_free(ps->pool, $1);
        LPF_CHECK(st);
      }
  | name_list LPT_NAME
      {
        int st = lpa_add_name_term(ps, $2);
        lp_mem_free(ps->pool, $2);
        LPF_CHECK(st);
      }
  | name_list LPT_NEWLINE
  ;

/* --- special ordered sets ------------------------------------------------- */

sos_part
  : %empty
  | LPT_SOS line_feeds
  | LPT_SOS line_feeds sets
  ;

sets
  : set_item
  | sets set_item
  ;

set_item
  : set
  | label set
  ;

set
  : sos_type line_feeds                   { LPF_CHECK(lpa_add_sos(ps)); }
  | sos_type members                      { LPF_CHECK(lpa_add_sos(ps)); }
  ;

sos_type
  : LPT_S1                                { LPF_CHECK(lpa_set_sos_type(ps, '1')); }
  | LPT_S2                                { LPF_CHECK(lpa_set_sos_type(ps, '2')); }
  ;

members
  : member
  | members member
  ;

member
  : LPT_SOS_MEMBER
      {
        int st = $1 ? lpa_add_linear_term(ps, $1) : (ps->status ? ps->status : VRNERR_NO_MEMORY);
        lpf_free_term(ps, $1);
        LPF_CHECK(st);
      }
  ;

/* --- piecewise-linear definitions ----------------------------------------- */

pwl_part
  : %empty
  | LPT_PWL line_feeds
  | LPT_PWL line_feeds definitions
  ;

definitions
  : definition_item
  | definitions definition_item
  ;

definition_item
  : definition
  | label definition
  ;

definition
  : LPT_NAME LPT_EQ LPT_NAME opt_line_feeds slope opt_line_feeds breakpoints slope line_feeds
      {
        int st = $1 && $3 ? lpa_add_pwl(ps, $1, $3, $5, $8) : VRNERR_NO_MEMORY;
        lp_mem_free(ps->pool, $1);
        lp_mem_free(ps->pool, $3);
        LPF_CHECK(st);
      }
  ;

/* A coordinate out of range has recorded its status: the parse ends here. */
breakpoints
  : LPT_BREAKPOINT
      {
        LPF_CHECK(ps->status);
        LPF_CHECK(lpa_add_breakpoint(ps, $1.x, $1.y));
      }
  | breakpoints LPT_BREAKPOINT
      {
        LPF_CHECK(ps->status);
        LPF_CHECK(lpa_add_breakpoint(ps, $2.x, $2.y));
      }
  ;

slope
  : number
  | sign number                           { $$ = lpf_apply_sign($1, $2); }
  ;

/* --- the end: accepted at once, nothing after it is read ------------------ */

end
  : LPT_END
      {
        LPF_CHECK(lpa_end_input(ps));
        YYACCEPT;
      }
  ;

%%
