// error: the status codes of the engine, their message texts and the common report.
//
// Every engine routine returns an int status, 0 for success.  A positive status is
// an error not yet printed; -s means that s was already printed, and err_report
// turns it back into s without printing.  The public codes (1001 to 6002) each have
// one text in a table sorted by code and searched by bisection; a code the table
// does not hold has no text.  Texts may hold printf placeholders: routines that
// need them filled format with err_format_message and msg_printf and return the
// negated status; err_report prints texts as they are.
#pragma once

#include <cstddef>
#include <cstdint>

struct Environment;
struct vrnchannel;
struct vrnenv;

// One row of the status table.
struct ErrorEntry {
  int32_t code;          // status code
  const char *text;      // message text, possibly with placeholders
};

// Public status codes (macros, as the C header of the library spells them).
#ifndef VRNERR_NO_MEMORY
#define VRNERR_NO_MEMORY 1001
#define VRNERR_NO_ENVIRONMENT 1002
#define VRNERR_BAD_ARGUMENT 1003
#define VRNERR_NULL_POINTER 1004
#define VRNERR_CALLBACK 1006
#define VRNERR_NO_PROBLEM 1009
#define VRNERR_LIMITS_TOO_BIG 1012
#define VRNERR_BAD_PARAM_NUM 1013
#define VRNERR_PARAM_TOO_SMALL 1014
#define VRNERR_PARAM_TOO_BIG 1015
#define VRNERR_NOT_FOR_MIP 1017
#define VRNERR_NOT_FOR_QP 1018
#define VRNERR_CHILD_OF_CHILD 1019
#define VRNERR_TOO_MANY_THREADS 1020
#define VRNERR_CANT_CLOSE_CHILD 1021
#define VRNERR_BAD_PROB_TYPE 1022
#define VRNERR_NOT_ONE_PROBLEM 1023
#define VRNERR_NOT_MILPCLASS 1024
#define VRNERR_STR_PARAM_TOO_LONG 1026
#define VRNERR_DECOMPRESSION 1027
#define VRNERR_BAD_PARAM_NAME 1028
#define VRNERR_NOT_MIQPCLASS 1029
#define VRNERR_NOT_FOR_QCP 1031
#define VRNERR_MSG_NO_CHANNEL 1051
#define VRNERR_MSG_NO_FILEPTR 1052
#define VRNERR_MSG_NO_FUNCTION 1053
#define VRNERR_PRESLV_INForUNBD 1101
#define VRNERR_PRESLV_NO_PROB 1103
#define VRNERR_PRESLV_ABORT 1106
#define VRNERR_PRESLV_BASIS_MEM 1107
#define VRNERR_PRESLV_COPYSOS 1108
#define VRNERR_PRESLV_COPYORDER 1109
#define VRNERR_PRESLV_SOLN_MIP 1110
#define VRNERR_PRESLV_SOLN_QP 1111
#define VRNERR_PRESLV_START_LP 1112
#define VRNERR_PRESLV_FAIL_BASIS 1114
#define VRNERR_PRESLV_NO_BASIS 1115
#define VRNERR_PRESLV_INF 1117
#define VRNERR_PRESLV_UNBD 1118
#define VRNERR_PRESLV_DUAL 1119
#define VRNERR_PRESLV_UNCRUSHFORM 1120
#define VRNERR_PRESLV_CRUSHFORM 1121
#define VRNERR_PRESLV_BAD_PARAM 1122
#define VRNERR_PRESLV_TIME_LIM 1123
#define VRNERR_PRESLV_DETTIME_LIM 1124
#define VRNERR_INDEX_RANGE 1200
#define VRNERR_COL_INDEX_RANGE 1201
#define VRNERR_ROW_INDEX_RANGE 1203
#define VRNERR_INDEX_RANGE_LOW 1205
#define VRNERR_INDEX_RANGE_HIGH 1206
#define VRNERR_NEGATIVE_SURPLUS 1207
#define VRNERR_ARRAY_TOO_LONG 1208
#define VRNERR_NAME_CREATION 1209
#define VRNERR_NAME_NOT_FOUND 1210
#define VRNERR_NO_RHS_IN_OBJ 1211
#define VRNERR_UNSUPPORTED_CONSTRAINT_TYPE 1212
#define VRNERR_ILL_DEFINED_PWL 1213
#define VRNERR_BAD_SENSE 1215
#define VRNERR_NO_SOLN 1217
#define VRNERR_NO_NAMES 1219
#define VRNERR_NOT_FIXED 1221
#define VRNERR_DUP_ENTRY 1222
#define VRNERR_NO_BARRIER_SOLN 1223
#define VRNERR_NULL_NAME 1224
#define VRNERR_NAN 1225
#define VRNERR_ARRAY_NOT_ASCENDING 1226
#define VRNERR_COUNT_RANGE 1227
#define VRNERR_COUNT_OVERLAP 1228
#define VRNERR_BAD_LUB 1229
#define VRNERR_NODE_INDEX_RANGE 1230
#define VRNERR_ARC_INDEX_RANGE 1231
#define VRNERR_NO_DUAL_SOLN 1232
#define VRNERR_DBL_MAX 1233
#define VRNERR_THREAD_FAILED 1234
#define VRNERR_ENCODING_CONVERSION 1235
#define VRNERR_CNTRL_IN_NAME 1236
#define VRNERR_INDEX_NOT_BASIC 1251
#define VRNERR_NEED_OPT_SOLN 1252
#define VRNERR_BAD_STATUS 1253
#define VRNERR_NOT_UNBOUNDED 1254
#define VRNERR_SBASE_INCOMPAT 1255
#define VRNERR_SINGULAR 1256
#define VRNERR_PRIIND 1257
#define VRNERR_NO_LU_FACTOR 1258
#define VRNERR_NO_SENSIT 1260
#define VRNERR_NO_BASIC_SOLN 1261
#define VRNERR_NO_BASIS 1262
#define VRNERR_ABORT_STRONGBRANCH 1263
#define VRNERR_NO_NORMS 1264
#define VRNERR_NOT_DUAL_UNBOUNDED 1265
#define VRNERR_TILIM_STRONGBRANCH 1266
#define VRNERR_BAD_PIVOT 1267
#define VRNERR_TILIM_CONDITION_NO 1268
#define VRNERR_NO_KAPPASTATS 1269
#define VRNERR_DETTILIM_STRONGBRANCH 1270
#define VRNERR_BAD_METHOD 1292
#define VRNERR_NO_FILENAME 1421
#define VRNERR_FAIL_OPEN_WRITE 1422
#define VRNERR_FAIL_OPEN_READ 1423
#define VRNERR_BAD_FILETYPE 1424
#define VRNERR_XMLPARSE 1425
#define VRNERR_FILE_IO 1426
#define VRNERR_LP_PARSE 1427
#define VRNERR_TOO_MANY_ROWS 1431
#define VRNERR_TOO_MANY_COLS 1432
#define VRNERR_TOO_MANY_COEFFS 1433
#define VRNERR_BAD_NUMBER 1434
#define VRNERR_BAD_EXPO_RANGE 1435
#define VRNERR_NO_OBJ_SENSE 1436
#define VRNERR_QCP_SENSE_FILE 1437
#define VRNERR_BAD_LAZY_UCUT 1438
#define VRNERR_BAD_INDCONSTR 1439
#define VRNERR_NO_NAME_SECTION 1441
#define VRNERR_BAD_SOS_TYPE 1442
#define VRNERR_COL_ROW_REPEATS 1443
#define VRNERR_RIM_ROW_REPEATS 1444
#define VRNERR_ROW_REPEATS 1445
#define VRNERR_COL_REPEATS 1446
#define VRNERR_RIM_REPEATS 1447
#define VRNERR_ROW_UNKNOWN 1448
#define VRNERR_COL_UNKNOWN 1449
#define VRNERR_NO_ROW_SENSE 1453
#define VRNERR_EXTRA_FX_BOUND 1454
#define VRNERR_EXTRA_FR_BOUND 1455
#define VRNERR_EXTRA_BV_BOUND 1456
#define VRNERR_BAD_BOUND_TYPE 1457
#define VRNERR_UP_BOUND_REPEATS 1458
#define VRNERR_LO_BOUND_REPEATS 1459
#define VRNERR_NO_BOUND_TYPE 1460
#define VRNERR_BAD_SECTION_ENDATA 1462
#define VRNERR_INT_TOO_BIG_INPUT 1463
#define VRNERR_NAME_TOO_LONG 1464
#define VRNERR_LINE_TOO_LONG 1465
#define VRNERR_NO_ROWS_SECTION 1471
#define VRNERR_NO_COLUMNS_SECTION 1472
#define VRNERR_BAD_SECTION_BOUNDS 1473
#define VRNERR_RANGE_SECTION_ORDER 1474
#define VRNERR_BAD_SECTION_QMATRIX 1475
#define VRNERR_NO_OBJECTIVE 1476
#define VRNERR_ROW_REPEAT_PRINT 1477
#define VRNERR_COL_REPEAT_PRINT 1478
#define VRNERR_RIMNZ_REPEATS 1479
#define VRNERR_EXTRA_INTORG 1480
#define VRNERR_EXTRA_INTEND 1481
#define VRNERR_EXTRA_SOSORG 1482
#define VRNERR_EXTRA_SOSEND 1483
#define VRNERR_TOO_MANY_RIMS 1484
#define VRNERR_TOO_MANY_RIMNZ 1485
#define VRNERR_NO_ROW_NAME 1486
#define VRNERR_BAD_OBJ_SENSE 1487
#define VRNERR_NET_DATA 1530
#define VRNERR_NOT_MIN_COST_FLOW 1531
#define VRNERR_BAD_ROW_ID 1532
#define VRNERR_BAD_CHAR 1537
#define VRNERR_NET_FILE_SHORT 1538
#define VRNERR_BAS_FILE_SHORT 1550
#define VRNERR_BAD_INDICATOR 1551
#define VRNERR_NO_ENDATA 1552
#define VRNERR_FILE_ENTRIES 1553
#define VRNERR_SBASE_ILLEGAL 1554
#define VRNERR_BAS_FILE_SIZE 1555
#define VRNERR_NO_VECTOR_SOLN 1556
#define VRNERR_NOT_SAV_FILE 1560
#define VRNERR_SAV_FILE_DATA 1561
#define VRNERR_SAV_FILE_WRITE 1562
#define VRNERR_FILE_FORMAT 1563
#define VRNERR_SAV_FILE_VALUE 1564
#define VRNERR_ADJ_SIGNS 1602
#define VRNERR_RHS_IN_OBJ 1603
#define VRNERR_ADJ_SIGN_SENSE 1604
#define VRNERR_QUAD_IN_ROW 1605
#define VRNERR_ADJ_SIGN_QUAD 1606
#define VRNERR_NO_OPERATOR 1607
#define VRNERR_NO_OP_OR_SENSE 1608
#define VRNERR_NO_ID_FIRST 1609
#define VRNERR_NO_RHS_COEFF 1610
#define VRNERR_NO_NUMBER_FIRST 1611
#define VRNERR_NO_QUAD_EXP 1612
#define VRNERR_QUAD_EXP_NOT_2 1613
#define VRNERR_NO_QP_OPERATOR 1614
#define VRNERR_NO_NUMBER 1615
#define VRNERR_NO_ID 1616
#define VRNERR_BAD_ID 1617
#define VRNERR_BAD_EXPONENT 1618
#define VRNERR_Q_DIVISOR 1619
#define VRNERR_NO_BOUND_SENSE 1621
#define VRNERR_BAD_BOUND_SENSE 1622
#define VRNERR_NO_NUMBER_BOUND 1623
#define VRNERR_INVALID_NUMBER 1650
#define VRNERR_PRM_DATA 1660
#define VRNERR_PRM_HEADER 1661
#define VRNERR_NO_CONFLICT 1719
#define VRNERR_CONFLICT_UNSTABLE 1720
#define VRNERR_TUNE_MIXED 1730
#define VRNERR_WORK_FILE_OPEN 1801
#define VRNERR_WORK_FILE_READ 1802
#define VRNERR_WORK_FILE_WRITE 1803
#define VRNERR_IN_INFOCALLBACK 1804
#define VRNERR_MIPSEARCH_WITH_CALLBACKS 1805
#define VRNERR_LP_NOT_IN_ENVIRONMENT 1806
#define VRNERR_PARAM_INCOMPATIBLE 1807
#define VRNERR_LOCK_CREATE 1808
#define VRNERR_SYNCPRIM_CREATE 1809
#define VRNERR_OVERFLOW 1810
#define VRNERR_UNSUPPORTED_OPERATION 1811
#define VRNERR_PROTOCOL 1812
#define VRNERR_SYSCALL 1813
#define VRNERR_DYNLOAD 1814
#define VRNERR_DYNFUNC 1815
#define VRNERR_MULTIPLE_PROBS_IN_REMOTE_ENVIRONMENT 1816
#define VRNERR_NO_DECOMPOSITION 2000
#define VRNERR_BENDERS_MASTER_SOLVE 2001
#define VRNERR_BAD_DECOMPOSITION 2002
#define VRNERR_NOT_FOR_BENDERS 2004
#define VRNERR_MASTER_SOLVE 2005
#define VRNERR_NOT_MIP 3003
#define VRNERR_BAD_PRIORITY 3006
#define VRNERR_ORDER_BAD_DIRECTION 3007
#define VRNERR_ARRAY_BAD_SOS_TYPE 3009
#define VRNERR_UNIQUE_WEIGHTS 3010
#define VRNERR_BAD_DIRECTION 3012
#define VRNERR_NO_SOS 3015
#define VRNERR_NO_ORDER 3016
#define VRNERR_INT_TOO_BIG 3018
#define VRNERR_SUBPROB_SOLVE 3019
#define VRNERR_NO_MIPSTART 3020
#define VRNERR_BAD_CTYPE 3021
#define VRNERR_NO_INT_X 3023
#define VRNERR_NO_SOLNPOOL 3024
#define VRNERR_MISS_SOS_TYPE 3301
#define VRNERR_NO_TREE 3412
#define VRNERR_TREE_MEMORY_LIMIT 3413
#define VRNERR_FILTER_VARIABLE_TYPE 3414
#define VRNERR_NODE_ON_DISK 3504
#define VRNERR_CPUBINDING_FAILURE 3700
#define VRNERR_Q_NOT_POS_DEF 5002
#define VRNERR_NOT_QP 5004
#define VRNERR_Q_DUP_ENTRY 5011
#define VRNERR_Q_NOT_SYMMETRIC 5012
#define VRNERR_Q_NOT_INDEF 5014
#define VRNERR_QCP_SENSE 6002
#endif

// The status table (sorted by ascending code) and its length.
extern const ErrorEntry err_table[];
extern const size_t err_table_count;

// Code difference of two entries, the comparator of the bisection search.
int err_compare_codes(const void *a, const void *b);

// The text of a status, or null for a code without text.
const char *err_text(int status);

// The common report: a status <= 0 is negated and nothing printed; a valid
// environment gets one line "VIRNO Error %5d: <text>.\n" on its error channel
// (codes without text: "VIRNO Error %5d:  Unknown error code.\n"), except for
// the presolve outcomes 1101, 1106, 1117, 1118, 1123, 1124 (printed only when
// hidden parameter 1043 is set) and 9034 (never).  Printing is not charged to
// deterministic time.  *status is left positive.
void err_report(Environment *env, int *status);
// The same with the line sent to the given channel.
void err_report_to_channel(Environment *env, vrnchannel *channel, int *status);

// Formats "VIRNO Error %5d: " + text + ".\n" into the environment's message
// buffer and returns the buffer (a printf format for msg_printf); a code without
// text gives "Unknown error code <code>.\n" without the prefix.
const char *err_format_message(Environment *env, int code);

// Body of VRNgeterrorstring: formats "VIRNO Error %5d: " + text + ".\n" into the
// caller's buffer (at least 1024 bytes) and returns it; null for a code without
// text (the buffer then holds the prefix only).
char *err_get_error_string(int code, char *buffer);

// The count when it fits in an int; else INT_MAX or INT_MIN after printing the
// line of 1810 on the error channel of a valid environment.
int err_clamp_count_to_int(Environment *env, int64_t count);
