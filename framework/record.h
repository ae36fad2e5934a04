/*
 * The records a block plug-in shares with the simulator: BlockRecord (one per block
 * instance), its RecordExtension, and the per-port InputPortInfo / OutputPortInfo.
 *
 * The simulator reads and writes these records directly, so every named field sits
 * at a fixed word index. A word is the width of a pointer (4 bytes on 32-bit x86,
 * where the records have their documented sizes; 8 bytes on x86-64). A 32-bit
 * integer field occupies the low-addressed 4 bytes of its word; on x86-64 the other
 * 4 bytes are not part of it and may hold anything. Words no plug-in touches are
 * host words: kept as they are and never written.
 *
 * This is the only definition of these records; the framework, the stand-in host
 * and the tests all use it. Compiles as C and as C++.
 */
#ifndef PLX_RECORD_H
#define PLX_RECORD_H

#include <stddef.h>
#include <stdint.h>

#include "host/hx.h"

#ifdef __cplusplus
extern "C" {
#define PLX_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define PLX_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#define PLX_WORD_SIZE sizeof(void *)

#if UINTPTR_MAX > 0xFFFFFFFFu
#define PLX_HIGH_HALF uint32_t high; /* unused: not part of the 32-bit field */
#else
#define PLX_HIGH_HALF
#endif

/* A signed or unsigned 32-bit field in a word of its own. */
typedef struct { int32_t value; PLX_HIGH_HALF } PlxInt32Word;
typedef struct { uint32_t value; PLX_HIGH_HALF } PlxUint32Word;
/* A word that belongs to the host: never read or written by a plug-in. */
typedef uintptr_t PlxHostWord;

typedef struct BlockRecord BlockRecord;

/* Record versions stamped by the two block interfaces. */
enum { PLX_VERSION_VECTOR = 5200214, PLX_VERSION_PORT = 5200229 };
/*
 * Flags of host calls: what a host call (negative left-hand count, the record in
 * left-hand slot 1) asks of a block, as the double in right-hand slot 3, truncated
 * (framework/host_call.cpp holds which flags each interface accepts).
 */
enum {
    PLX_FLAG_SAMPLE_TIMES = 101,            /* mdlSampleTimes */
    PLX_FLAG_INITIALIZE_CONDITIONS = 102,   /* mdlInitializeConditions */
    PLX_FLAG_TIME_OF_NEXT_VAR_HIT = 103,    /* the variable sample hit (a framework default) */
    PLX_FLAG_OUTPUTS = 104,                 /* mdlComputeOutputs */
    PLX_FLAG_UPDATE = 105,                  /* mdlStepUpdate */
    PLX_FLAG_DERIVATIVES = 106,             /* mdlStateDerivatives */
    PLX_FLAG_END_RUN = 107,                 /* mdlEndRun */
    PLX_FLAG_ZERO_CROSSINGS = 108,          /* zero crossings */
    PLX_FLAG_GET_INPUT_PORT_WIDTH = 109,    /* vector interface: the input width */
    PLX_FLAG_GET_OUTPUT_PORT_WIDTH = 110,   /* vector interface: the output width */
    PLX_FLAG_SET_WORK_WIDTHS = 111,         /* mdlSetWorkWidths */
    PLX_FLAG_CHECK_PARAMETERS = 112,        /* mdlCheckParameters */
    PLX_FLAG_SET_INPUT_PORT_DATA_TYPE = 113,
    PLX_FLAG_SET_OUTPUT_PORT_DATA_TYPE = 114,
    PLX_FLAG_SET_INPUT_PORT_WIDTH = 115,    /* port interface: an input port's width */
    PLX_FLAG_SET_OUTPUT_PORT_WIDTH = 116,   /* port interface: an output port's width */
    PLX_FLAG_START_PARAMETERS = 117,        /* mdlStartParameters */
    PLX_FLAG_KGX = 119                      /* mdlKGX: code generation */
};
/* RecordExtension.callContext values. */
enum { PLX_CONTEXT_SIMULATION = 0, PLX_CONTEXT_OWN_RECORD = 1, PLX_CONTEXT_NAME_CHECK = 2 };
enum { PLX_NUM_SIZE_FIELDS = 38 };

/*
 * The 38 size fields, words 5..42 of BlockRecord; size field i is word 5 + i.
 * Fields 15..18 and 23 are unsigned, the others signed.
 */
typedef struct PlxSizeFields {
    PlxInt32Word  numContStates;     /*  0 continuous states */
    PlxInt32Word  numDiscStates;     /*  1 discrete states */
    PlxInt32Word  numOutputs;        /*  2 vector: output width; port: output ports */
    PlxInt32Word  numInputs;         /*  3 vector: input width; port: input ports */
    PlxInt32Word  portArgument;      /*  4 width (flags 109/110) or port index (115/116) */
    PlxInt32Word  directFeedthrough; /*  5 vector interface: 1 = outputs use inputs */
    PlxInt32Word  numSampleTimes;    /*  6 */
    PlxInt32Word  numSFcnParams;     /*  7 dialog parameters the block expects */
    PlxInt32Word  numIWork;          /*  8 length of iwork */
    PlxInt32Word  numRWork;          /*  9 length of the host's real work vector */
    PlxInt32Word  numPWork;          /* 10 length of pwork */
    PlxInt32Word  hostSize11[4];     /* 11..14 host size fields */
    PlxUint32Word hostSize15[4];     /* 15..18 host size fields, unsigned */
    PlxInt32Word  version;           /* 19 interface version stamped by the plug-in */
    PlxInt32Word  sizeField20;       /* 20 host size field; blocks that set it write 0 */
    PlxInt32Word  hostSize21;        /* 21 host size field */
    PlxInt32Word  sizeField22;       /* 22 host size field; blocks that set it write 0 */
    PlxUint32Word options;           /* 23 block option bits */
    PlxInt32Word  hostSize24[14];    /* 24..37 host size fields */
} PlxSizeFields;

/* Port registration operation: (context, count); 1 = done, 0 = refused. */
typedef int32_t (*PlxRegisterPortsFcn)(void *context, int32_t count);
/* Call target of a function-call output element. */
typedef void (*PlxCallTarget)(void *arg1, void *arg2, int32_t tid);

/* Code-generation writer operations, supplied by the host in the extension. */
typedef int32_t (*PlxWriteLineFcn)(void *context, const char *text);
typedef int32_t (*PlxWriteNameValueFcn)(void *context, int32_t type, const char *name,
                                        const void *value, int32_t dataTypeId,
                                        int32_t rows, int32_t columns);
typedef int32_t (*PlxWriteParameterFcn)(void *context, int32_t type, const char *name,
                                        const char *text, const void *value,
                                        int32_t dataTypeId, int32_t rows, int32_t columns);

/* Method slot signatures. */
typedef void (*PlxRecordFcn)(BlockRecord *S);
typedef int32_t (*PlxGetPortWidthFcn)(BlockRecord *S, int32_t width);
typedef void (*PlxSetPortWidthFcn)(BlockRecord *S, int32_t port, int32_t width);
typedef void (*PlxVectorInitializeConditionsFcn)(double *x, BlockRecord *S);
typedef void (*PlxVectorComputeOutputsFcn)(double *y, const double *x, const double *u,
                                           BlockRecord *S, int32_t tid);
typedef void (*PlxStepUpdateFcn)(double *x, const double *u, BlockRecord *S, int32_t tid);
typedef void (*PlxStateDerivativesFcn)(double *dx, const double *x, const double *u,
                                       BlockRecord *S, int32_t tid);
typedef void (*PlxPortComputeOutputsFcn)(BlockRecord *S, int32_t tid);

/* Slots whose signature depends on the block interface. */
typedef union {
    PlxVectorInitializeConditionsFcn vector; /* (states, record) */
    PlxRecordFcn port;                       /* (record) */
} PlxInitializeConditionsSlot;
typedef union {
    PlxVectorComputeOutputsFcn vector;       /* (outputs, states, inputs, record, tid) */
    PlxPortComputeOutputsFcn port;           /* (record, tid) */
} PlxComputeOutputsSlot;

/*
 * InputPortInfo, 16 words per input port (64 bytes on 32-bit x86).
 * | width | directFeedthrough | host | host | signalPtrs | host x 11 |
 */
typedef struct InputPortInfo {
    PlxInt32Word   width;             /*  0 elements; -1 = settled later */
    PlxInt32Word   directFeedthrough; /*  1 1 = used by outputs in the same step */
    PlxHostWord    hostWords2[2];     /*  2..3 */
    const double **signalPtrs;        /*  4 one pointer per element, not contiguous */
    PlxHostWord    hostWords5[11];    /*  5..15 */
} InputPortInfo;

/*
 * OutputPortInfo, 14 words per output port (56 bytes on 32-bit x86).
 * | width | host | host | signal | host x 10 |
 */
typedef struct OutputPortInfo {
    PlxInt32Word width;               /*  0 elements; -1 = settled later */
    PlxHostWord  hostWords1[2];       /*  1..2 */
    double      *signal;              /*  3 the port's elements, contiguous */
    PlxHostWord  hostWords4[10];      /*  4..13 */
} OutputPortInfo;

/*
 * RecordExtension, 100 words (400 bytes on 32-bit x86), owned by the host.
 * | callContext | host x 57 | writeLine | writeNameValue | writeParameter |
 * | writerContext | host x 8 | portWidthArgument | host x 29 |
 */
typedef struct RecordExtension {
    PlxInt32Word         callContext;       /*  0 PLX_CONTEXT_... */
    PlxHostWord          hostWords1[57];    /*  1..57 */
    PlxWriteLineFcn      writeLine;         /* 58 */
    PlxWriteNameValueFcn writeNameValue;    /* 59 */
    PlxWriteParameterFcn writeParameter;    /* 60 */
    void                *writerContext;     /* 61 first argument of the three writers */
    PlxHostWord          hostWords62[8];    /* 62..69 */
    PlxInt32Word         portWidthArgument; /* 70 width for flags 115 and 116 */
    PlxHostWord          hostWords71[29];   /* 71..99 */
} RecordExtension;

/*
 * BlockRecord, 130 words (520 bytes on 32-bit x86). The word index of each field
 * stands in its comment; the method slots (104..125) are named by callback.
 */
struct BlockRecord {
    const char          *sfunctionName;            /*   0 name the host knows the block by */
    const char          *pathName;                 /*   1 host name word; not read */
    PlxHostWord          hostWord2;                /*   2 */
    BlockRecord         *rootRecord;               /*   3 receives this block's errorStatus */
    const char          *errorStatus;              /*   4 message of the last error, or null */
    PlxSizeFields        sizes;                    /*   5..42 */
    PlxRegisterPortsFcn  regNumInputPortsFcn;      /*  43 port interface */
    void                *regNumInputPortsContext;  /*  44 */
    PlxRegisterPortsFcn  regNumOutputPortsFcn;     /*  45 port interface */
    void                *regNumOutputPortsContext; /*  46 */
    InputPortInfo       *inputPorts;               /*  47 numInputs entries (port interface) */
    OutputPortInfo      *outputPorts;              /*  48 numOutputs entries (port interface) */
    PlxInt32Word         numParamsGiven;           /*  49 */
    const hxArray      **params;                   /*  50 numParamsGiven dialog parameters */
    int32_t             *paramFlags;               /*  51 one per parameter; null in own records */
    PlxHostWord          hostWords52[2];           /*  52..53 */
    double              *inputs;                   /*  54 vector interface, numInputs elements */
    double              *outputs;                  /*  55 vector interface, numOutputs elements */
    double              *states;                   /*  56 vector interface */
    PlxHostWord          hostWords57[3];           /*  57..59 */
    double              *derivatives;              /*  60 vector interface */
    PlxHostWord          hostWords61[7];           /*  61..67 */
    int32_t             *iwork;                    /*  68 numIWork elements */
    PlxHostWord          hostWord69;               /*  69 */
    void               **pwork;                    /*  70 numPWork elements */
    PlxHostWord          hostWord71;               /*  71 */
    void                *userData;                 /*  72 the block's; released by the block */
    PlxHostWord          hostWords73[10];          /*  73..82 */
    RecordExtension     *extension;                /*  83 */
    int32_t             *callOutputFlags;          /*  84 per element of output port 0 */
    void               **callTargetArg1;           /*  85 per element */
    void               **callTargetArg2;           /*  86 per element */
    PlxCallTarget       *callTargets;              /*  87 per element; null = not connected */
    PlxHostWord          hostWords88[10];          /*  88..97 */
    double              *sampleTimes;              /*  98 numSampleTimes periods */
    double              *offsetTimes;              /*  99 numSampleTimes offsets */
    PlxHostWord          hostWords100[4];          /* 100..103 */
    /* Method slots; the flag that runs each stands beside it. */
    PlxRecordFcn         mdlInitializeSizes;       /* 104 command-line path */
    PlxGetPortWidthFcn   mdlGetInputPortWidth;     /* 105 flag 109 */
    PlxGetPortWidthFcn   mdlGetOutputPortWidth;    /* 106 flag 110 */
    PlxSetPortWidthFcn   mdlSetInputPortWidth;     /* 107 flag 115 */
    PlxSetPortWidthFcn   mdlSetOutputPortWidth;    /* 108 flag 116 */
    PlxHostWord          hostSlots109[2];          /* 109..110 */
    PlxRecordFcn         mdlSampleTimes;           /* 111 flag 101 */
    PlxHostWord          hostSlots112[2];          /* 112..113 */
    PlxRecordFcn         mdlSetWorkWidths;         /* 114 flag 111 */
    PlxRecordFcn         mdlKGX;                   /* 115 flag 119 */
    PlxInitializeConditionsSlot mdlInitializeConditions; /* 116 flag 102 */
    PlxRecordFcn         mdlStartParameters;       /* 117 flag 117 */
    PlxRecordFcn         mdlCheckParameters;       /* 118 flag 112 */
    PlxHostWord          hostSlot119;              /* 119 */
    PlxRecordFcn         mdlGetTimeOfNextVarHit;   /* 120 flag 103 */
    PlxComputeOutputsSlot mdlComputeOutputs;       /* 121 flag 104 */
    PlxStepUpdateFcn     mdlStepUpdate;            /* 122 flag 105 */
    PlxStateDerivativesFcn mdlStateDerivatives;    /* 123 flag 106 */
    PlxRecordFcn         mdlZeroCrossings;         /* 124 */
    PlxRecordFcn         mdlEndRun;                /* 125 flag 107 */
    PlxHostWord          hostWords126[4];          /* 126..129 */
};

#define PLX_AT_WORD(type, field, word) \
    PLX_STATIC_ASSERT(offsetof(type, field) == (word) * PLX_WORD_SIZE, #type "." #field " at word " #word)
#define PLX_SIZE_WORDS(type, words) \
    PLX_STATIC_ASSERT(sizeof(type) == (words) * PLX_WORD_SIZE, #type " is " #words " words")

PLX_SIZE_WORDS(PlxInt32Word, 1);
PLX_SIZE_WORDS(PlxUint32Word, 1);
PLX_SIZE_WORDS(PlxSizeFields, 38);
PLX_SIZE_WORDS(InputPortInfo, 16);
PLX_SIZE_WORDS(OutputPortInfo, 14);
PLX_SIZE_WORDS(RecordExtension, 100);
PLX_SIZE_WORDS(BlockRecord, 130);

PLX_AT_WORD(InputPortInfo, width, 0);
PLX_AT_WORD(InputPortInfo, directFeedthrough, 1);
PLX_AT_WORD(InputPortInfo, signalPtrs, 4);
PLX_AT_WORD(OutputPortInfo, width, 0);
PLX_AT_WORD(OutputPortInfo, signal, 3);

PLX_AT_WORD(RecordExtension, callContext, 0);
PLX_AT_WORD(RecordExtension, writeLine, 58);
PLX_AT_WORD(RecordExtension, writeNameValue, 59);
PLX_AT_WORD(RecordExtension, writeParameter, 60);
PLX_AT_WORD(RecordExtension, writerContext, 61);
PLX_AT_WORD(RecordExtension, portWidthArgument, 70);

PLX_AT_WORD(BlockRecord, sfunctionName, 0);
PLX_AT_WORD(BlockRecord, pathName, 1);
PLX_AT_WORD(BlockRecord, rootRecord, 3);
PLX_AT_WORD(BlockRecord, errorStatus, 4);
PLX_AT_WORD(BlockRecord, sizes, 5);
PLX_AT_WORD(BlockRecord, sizes.numContStates, 5 + 0);
PLX_AT_WORD(BlockRecord, sizes.numDiscStates, 5 + 1);
PLX_AT_WORD(BlockRecord, sizes.numOutputs, 5 + 2);
PLX_AT_WORD(BlockRecord, sizes.numInputs, 5 + 3);
PLX_AT_WORD(BlockRecord, sizes.portArgument, 5 + 4);
PLX_AT_WORD(BlockRecord, sizes.directFeedthrough, 5 + 5);
PLX_AT_WORD(BlockRecord, sizes.numSampleTimes, 5 + 6);
PLX_AT_WORD(BlockRecord, sizes.numSFcnParams, 5 + 7);
PLX_AT_WORD(BlockRecord, sizes.numIWork, 5 + 8);
PLX_AT_WORD(BlockRecord, sizes.numRWork, 5 + 9);
PLX_AT_WORD(BlockRecord, sizes.numPWork, 5 + 10);
PLX_AT_WORD(BlockRecord, sizes.hostSize15, 5 + 15);
PLX_AT_WORD(BlockRecord, sizes.version, 5 + 19);
PLX_AT_WORD(BlockRecord, sizes.sizeField20, 5 + 20);
PLX_AT_WORD(BlockRecord, sizes.sizeField22, 5 + 22);
PLX_AT_WORD(BlockRecord, sizes.options, 5 + 23);
PLX_AT_WORD(BlockRecord, regNumInputPortsFcn, 43);
PLX_AT_WORD(BlockRecord, regNumInputPortsContext, 44);
PLX_AT_WORD(BlockRecord, regNumOutputPortsFcn, 45);
PLX_AT_WORD(BlockRecord, regNumOutputPortsContext, 46);
PLX_AT_WORD(BlockRecord, inputPorts, 47);
PLX_AT_WORD(BlockRecord, outputPorts, 48);
PLX_AT_WORD(BlockRecord, numParamsGiven, 49);
PLX_AT_WORD(BlockRecord, params, 50);
PLX_AT_WORD(BlockRecord, paramFlags, 51);
PLX_AT_WORD(BlockRecord, inputs, 54);
PLX_AT_WORD(BlockRecord, outputs, 55);
PLX_AT_WORD(BlockRecord, states, 56);
PLX_AT_WORD(BlockRecord, derivatives, 60);
PLX_AT_WORD(BlockRecord, iwork, 68);
PLX_AT_WORD(BlockRecord, pwork, 70);
PLX_AT_WORD(BlockRecord, userData, 72);
PLX_AT_WORD(BlockRecord, extension, 83);
PLX_AT_WORD(BlockRecord, callOutputFlags, 84);
PLX_AT_WORD(BlockRecord, callTargetArg1, 85);
PLX_AT_WORD(BlockRecord, callTargetArg2, 86);
PLX_AT_WORD(BlockRecord, callTargets, 87);
PLX_AT_WORD(BlockRecord, sampleTimes, 98);
PLX_AT_WORD(BlockRecord, offsetTimes, 99);
PLX_AT_WORD(BlockRecord, mdlInitializeSizes, 104);
PLX_AT_WORD(BlockRecord, mdlGetInputPortWidth, 105);
PLX_AT_WORD(BlockRecord, mdlGetOutputPortWidth, 106);
PLX_AT_WORD(BlockRecord, mdlSetInputPortWidth, 107);
PLX_AT_WORD(BlockRecord, mdlSetOutputPortWidth, 108);
PLX_AT_WORD(BlockRecord, mdlSampleTimes, 111);
PLX_AT_WORD(BlockRecord, mdlSetWorkWidths, 114);
PLX_AT_WORD(BlockRecord, mdlKGX, 115);
PLX_AT_WORD(BlockRecord, mdlInitializeConditions, 116);
PLX_AT_WORD(BlockRecord, mdlStartParameters, 117);
PLX_AT_WORD(BlockRecord, mdlCheckParameters, 118);
PLX_AT_WORD(BlockRecord, mdlGetTimeOfNextVarHit, 120);
PLX_AT_WORD(BlockRecord, mdlComputeOutputs, 121);
PLX_AT_WORD(BlockRecord, mdlStepUpdate, 122);
PLX_AT_WORD(BlockRecord, mdlStateDerivatives, 123);
PLX_AT_WORD(BlockRecord, mdlZeroCrossings, 124);
PLX_AT_WORD(BlockRecord, mdlEndRun, 125);

#ifdef __cplusplus
}
#endif

#endif /* PLX_RECORD_H */
