// The job record the dispatcher hands to the job exports: 1066 bytes, little-endian,
// zeroed and filled for one call; its strings are 8-bit and NUL-terminated within their
// fields.
// interim: the dispatcher's shared header of the handler exports takes these offsets over
// when its branch lands.
#pragma once

#define VTJOB_SIZE 1066
#define VTJOB_OFFSET_SHOWDLG 12
#define VTJOB_OFFSET_DELETE_FLAG 20
#define VTJOB_OFFSET_PRINTER 284
#define VTJOB_OFFSET_SPOOL_FILE 544
#define VTJOB_OFFSET_PDF_ACTION 804
#define VTJOB_OFFSET_EXEC 806
#define VTJOB_PATH_SIZE 260
