/* The C interface of the ERP client library (libcfront.so).
 *
 * The library exports one function, CFrontGetProc, which answers the address of
 * the entry point with a given ordinal (1 to 111; NULL outside that range).
 * Callers bind every entry point through it and call them with the types below.
 * Ordinals that no caller should use still answer an address: calling one
 * reports an error through the error callback.
 *
 * Texts that cross this interface (server, company, user and password, filter
 * expressions, field names, text data, formatted values, messages) are in the
 * OEM code page (QUELLON_OEM_CODEPAGE, default CP852) and zero-terminated.
 *
 * Errors: a failing call reports through the two callbacks, first the message
 * callback (text, group, code), then the error callback (code), and returns 0,
 * NULL or an empty result. Every code is above 0xFFFF: the group in its high 16
 * bits, the error's own number in the low 16 (the table is in the README). Without an error callback the text goes to standard
 * error. A search (ordinal 16) that finds nothing is an error unless ordinal 1
 * was called with CF_ALLOW_ERROR_KEY immediately before it.
 *
 * Field data (ordinal 42 gives its address inside the record buffer; it stays
 * valid until the next call that reads or changes that record):
 *   Text 0x2D00, Code 0x8900  zero-terminated OEM text; buffer size = length + 1;
 *                             data size (ordinal 43) = text bytes + 1
 *   Decimal 0x3200            12 bytes: byte 0 = sign (bit 7) and exponent + 64 (bits 0-6),
 *                             bytes 1-11 = magnitude, unsigned big-endian;
 *                             value = +/- magnitude * 10^exponent
 *   Integer 0x8700, 0x8B00    int32_t
 *   Option 0x8600, Boolean 0x8500   int16_t (Boolean 1 = Yes, 0 = No)
 *   Date 0x2E00               int32_t yyyymmdd, 0 = no date
 *   Time 0x2E01               int32_t milliseconds since midnight + 1, 0 = no time
 *   BLOB 0x8402, Binary 0x8800  raw bytes; data size = their number
 * Field class (ordinal 40): 0 normal, 1 calculated (FlowField), 2 filter-only (FlowFilter).
 * The record's version (CF_VERSION_FIELD, Integer, every table): a hidden field that the
 * field walk (ordinals 35 and 12) does not show, read like any other (ordinals 36, 37, 42,
 * 43); it changes with every write of the record, to a number no record of the database had
 * before. It cannot be assigned, filtered or sorted by.
 * The record's write key (CF_WRITE_KEY_FIELD, Code30, every table): a hidden field that the
 * field walk does not show either, assigned, read and filtered like any other. No two records
 * of a table carry the same write key (a blank one claims nothing): an insert or a modify that
 * would make a second is refused as a duplicate record (DuplicateRecord) inside its own write,
 * so a writer that puts a key of its own into the record it inserts makes it at most once.
 * Field attribute (ordinal 81): bit 0 part of the primary key, bit 1 must not be
 * blank, bit 2 has an initial value other than blank.
 */
#ifndef QUELLON_CFRONT_API_H
#define QUELLON_CFRONT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CFRONT_GETPROC_SYMBOL "CFrontGetProc"
#define CF_ALLOW_ERROR_KEY 0x051303F0
#define CF_LAST_ORDINAL 111
#define CF_VERSION_FIELD 2000000000
#define CF_WRITE_KEY_FIELD 2000000001
/* The code of a write transaction (ordinal 46) that did not get the write lock within the lock
 * time-out, because another session held it: the session itself is as sound as it was. */
#define CF_ERROR_LOCK_TIMEOUT 0x000E057C

typedef struct CFTable* HTABLE;
typedef struct CFRecord* HREC;
typedef void (*CFErrorHandler)(int32_t code);
typedef void (*CFMessageHandler)(const char* text, int32_t group, int32_t code);
typedef void* (*CFGetProc)(int32_t ordinal);

enum CFOrdinal {
    CF_ALLOW_ERROR = 1,
    CF_VERSION = 2,
    CF_INIT = 3,
    CF_EXIT = 4,
    CF_CONNECT_SERVER = 5,
    CF_DISCONNECT_SERVER = 6,
    CF_OPEN_COMPANY = 9,
    CF_CLOSE_COMPANY = 10,
    CF_OPEN_TABLE = 12,
    CF_CLOSE_TABLE = 14,
    CF_LOCK_TABLE = 15,
    CF_FIND_RECORD = 16,
    CF_NEXT_RECORD = 17,
    CF_INSERT_RECORD = 18,
    CF_DELETE_RECORD = 19,
    CF_MODIFY_RECORD = 20,
    CF_COUNT_RECORDS = 21,
    CF_INIT_RECORD = 22,
    CF_CALC_FIELDS = 23,
    CF_SET_CURRENT_KEY = 28,
    CF_SET_FILTER = 30,
    CF_FIELD_COUNT = 34,
    CF_NEXT_FIELD = 35,
    CF_FIELD_TYPE = 36,
    CF_FIELD_SIZE = 37,
    CF_FIELD_NAME = 38,
    CF_FIELD_CLASS = 40,
    CF_ASSIGN_FIELD = 41,
    CF_GET_FIELD_DATA = 42,
    CF_FIELD_DATA_SIZE = 43,
    CF_BEGIN_WRITE_TRANSACTION = 46,
    CF_END_WRITE_TRANSACTION = 47,
    CF_ABORT_WRITE_TRANSACTION = 48,
    CF_LOGIN = 52,
    CF_DECIMAL_TO_TEXT = 54,
    CF_TEXT_TO_DECIMAL = 55,
    CF_MAKE_DATE = 56,
    CF_SPLIT_DATE = 57,
    CF_MAKE_TIME = 58,
    CF_SPLIT_TIME = 59,
    CF_FORMAT_FIELD = 60,
    CF_EVALUATE_TEXT = 61,
    CF_NEXT_COMPANY = 62,
    CF_ALLOC_RECORD = 65,
    CF_FREE_RECORD = 66,
    CF_SET_ERROR_HANDLER = 67,
    CF_SET_MESSAGE_HANDLER = 71,
    CF_DATE_TO_TEXT = 76,
    CF_FIELD_ATTRIBUTE = 81,
    CF_DECIMAL_TO_DOUBLE = 92
};

/* Signatures of the entry points, by ordinal. */
typedef void (*CFrontAllowError_t)(int32_t key);                                   /* 1 */
typedef int32_t (*CFrontVersion_t)(void);                                          /* 2: QUELLON_CFRONT_VERSION, default 25 */
typedef void (*CFrontInit_t)(void);                                                /* 3 */
typedef void (*CFrontExit_t)(void);                                                /* 4: closes everything */
typedef void (*CFrontConnectServer_t)(const char* server, const char* network);    /* 5 */
typedef void (*CFrontDisconnectServer_t)(void);                                    /* 6 */
typedef void (*CFrontOpenCompany_t)(const char* company);                          /* 9 */
typedef void (*CFrontCloseCompany_t)(void);                                        /* 10 */
typedef void (*CFrontOpenTable_t)(HTABLE* table, int32_t tableNo);                 /* 12 */
typedef void (*CFrontCloseTable_t)(HTABLE table);                                  /* 14 */
typedef void (*CFrontLockTable_t)(HTABLE table, int32_t mode);                     /* 15 */
typedef int32_t (*CFrontFindRecord_t)(HTABLE table, HREC rec, const char* method); /* 16: "-", "+", "=", ">", "<" */
typedef int16_t (*CFrontNextRecord_t)(HTABLE table, HREC rec, int16_t steps);      /* 17: steps made, 0 at the end */
typedef void (*CFrontInsertRecord_t)(HTABLE table, HREC rec);                      /* 18 */
typedef void (*CFrontDeleteRecord_t)(HTABLE table, HREC rec);                      /* 19 */
typedef void (*CFrontModifyRecord_t)(HTABLE table, HREC rec);                      /* 20 */
typedef int32_t (*CFrontCountRecords_t)(HTABLE table);                             /* 21 */
typedef void (*CFrontInitRecord_t)(HTABLE table, HREC rec);                        /* 22 */
typedef void (*CFrontCalcFields_t)(HTABLE table, HREC rec, const int32_t* fields); /* 23: list ends with 0 */
typedef void (*CFrontSetCurrentKey_t)(HTABLE table, const int32_t* fields);        /* 28: list ends with 0 */
typedef void (*CFrontSetFilter_t)(HTABLE table, int32_t fieldNo, const char* filter, int32_t reserved); /* 30 */
typedef int16_t (*CFrontFieldCount_t)(HTABLE table);                               /* 34 */
typedef int32_t (*CFrontNextField_t)(HTABLE table, int32_t fieldNo);               /* 35: 0 starts, 0 ends */
typedef uint16_t (*CFrontFieldType_t)(HTABLE table, int32_t fieldNo);              /* 36 */
typedef int16_t (*CFrontFieldSize_t)(HTABLE table, int32_t fieldNo);               /* 37 */
typedef const char* (*CFrontFieldName_t)(HTABLE table, int32_t fieldNo);           /* 38: valid while the table is open */
typedef int16_t (*CFrontFieldClass_t)(HTABLE table, int32_t fieldNo);              /* 40 */
typedef void (*CFrontAssignField_t)(HTABLE table, HREC rec, int32_t fieldNo, uint16_t type, const void* value,
                                    int16_t size);                                 /* 41 */
typedef void* (*CFrontGetFieldData_t)(HTABLE table, HREC rec, int32_t fieldNo);    /* 42 */
typedef int32_t (*CFrontFieldDataSize_t)(HTABLE table, int32_t fieldNo, const void* data); /* 43 */
typedef void (*CFrontBeginWriteTransaction_t)(void);                               /* 46 */
typedef void (*CFrontEndWriteTransaction_t)(void);                                 /* 47 */
typedef void (*CFrontAbortWriteTransaction_t)(void);                               /* 48 */
typedef int32_t (*CFrontLogin_t)(const char* user, const char* password);          /* 52: 1 when accepted */
typedef char* (*CFrontDecimalToText_t)(char* text, int32_t size, const void* decimal); /* 54 */
typedef void (*CFrontTextToDecimal_t)(void* decimal, const char* text);            /* 55 */
typedef int32_t (*CFrontMakeDate_t)(int32_t year, int32_t month, int32_t day, int32_t reserved); /* 56 */
typedef void (*CFrontSplitDate_t)(int32_t* year, int32_t* month, int32_t* day, int32_t* reserved,
                                  int32_t date);                                   /* 57 */
typedef int32_t (*CFrontMakeTime_t)(int32_t hour, int32_t minute, int32_t second, int32_t millisecond); /* 58 */
typedef void (*CFrontSplitTime_t)(int32_t* hour, int32_t* minute, int32_t* second, int32_t* millisecond,
                                  int32_t time);                                   /* 59 */
typedef char* (*CFrontFormatField_t)(char* text, int32_t size, const void* data);  /* 60: data from ordinal 42 */
typedef void (*CFrontEvaluateText_t)(void* value, int32_t size, const char* text); /* 61: a code value */
typedef const char* (*CFrontNextCompany_t)(const char* previous);                  /* 62: NULL starts, NULL ends */
typedef HREC (*CFrontAllocRecord_t)(HTABLE table);                                 /* 65 */
typedef void (*CFrontFreeRecord_t)(HREC rec);                                      /* 66 */
typedef void (*CFrontSetErrorHandler_t)(CFErrorHandler handler);                   /* 67 */
typedef CFMessageHandler (*CFrontSetMessageHandler_t)(CFMessageHandler handler);   /* 71: the previous one */
typedef char* (*CFrontDateToText_t)(char* text, int32_t size, int32_t date);       /* 76 */
typedef int16_t (*CFrontFieldAttribute_t)(HTABLE table, int32_t fieldNo);          /* 81 */
typedef void (*CFrontDecimalToDouble_t)(double* value, const void* decimal);       /* 92: versions above 24 */

#ifdef __cplusplus
}
#endif

#endif
