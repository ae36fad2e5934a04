// The parameter rules of the PC-bus blocks: access to the dialog parameters, the
// checks that two or more of the blocks make with the same message, and the plug-in's
// one message buffer that every formatted message of the block goes through.
//
// Each check returns true when the parameter passes; otherwise it formats its message
// into the message buffer, points the error status at it and returns false, so a
// block's mdlCheckParameters is one chain of checks in dialog order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/block.h"

namespace pcbus {

// Size of the message buffer, terminator included; a longer message is cut.
inline constexpr std::size_t kMessageBuffer = 256;

// Formats into the message buffer (shared by all instances of the block in the
// process) and sets the error status to it.
[[gnu::format(printf, 2, 3)]] void setMessage(BlockRecord *S, const char *format, ...);

// Parameter access: element counts, and values read as doubles.
std::size_t count(const BlockRecord *S, int index);
// The parameter's doubles and their count, as a vector record of mdlKGX takes them.
const void *values(const BlockRecord *S, int index);
int32_t count32(const BlockRecord *S, int index);
// Element i of the parameter; NaN when it has no such element.
double element(const BlockRecord *S, int index, std::size_t i);
// The value of channel i of a "scalar or one per channel" parameter: the scalar, or
// element i. False when the parameter has neither (changed since it was checked).
bool channelValue(const BlockRecord *S, int index, int32_t i, double &value);

// The record carries all numParams dialog parameters. A check the host runs on its
// own (flag 112) on a record with fewer stops without a message: the count mismatch
// is the host's to report.
bool haveParams(const BlockRecord *S, int32_t numParams);

// "Base address parameter must be a string.\n"
bool checkBaseAddress(BlockRecord *S, int index);
// A range [min max] the converters support: exactly 2 elements (else shapeMessage),
// max > 0 and min either 0 (unipolar) or -max (bipolar) (else unsupportedMessage).
bool checkRange(BlockRecord *S, int index, const char *shapeMessage, const char *unsupportedMessage);
// A scalar Number of channels whose truncated value n lies in 1..maxChannels; n is
// set when the count passes.
bool checkChannels(BlockRecord *S, int index, int32_t maxChannels, int32_t &n);
// One element or n of them; message has a %d for n.
bool checkScalarOrPerChannel(BlockRecord *S, int index, int32_t n, const char *message);
// "Sample Time must be a positive scalar.\n" unless it has exactly one element (the
// value itself is not tested).
bool checkSampleTime(BlockRecord *S, int index);
// The hardware-access switch, truncated, is kSwitchOff or kSwitchOn.
inline constexpr int32_t kSwitchOff = 0, kSwitchOn = 1;
bool checkHardwareAccess(BlockRecord *S, int index);

}  // namespace pcbus
