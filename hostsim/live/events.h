// The live page's event stream (Server-Sent Events), one text per event:
//   model    once, first: the model's name and step, its loggers (name, unit, columns,
//            whether it logs at calls) and its tunable parameters (name, value);
//   samples  records read from the run: {"first": record number, "lost": records this
//            client has missed so far, "rows": [[logger, step, time, wall ms, value...]]};
//   status   {"steps": completed, "overruns": n, "lost": n};
//   param    a change applied: {"name", "value", "step"};
//   end      the run is over: {"steps": n}.
// Numbers are in the shortest form that reads back exactly; a value that is not finite
// is null, which the page draws as a gap.
#pragma once

#include <cstdint>
#include <string>

#include "hostsim/sim/sample_buffer.h"
#include "hostsim/tuning/parameters.h"

namespace hostsim::live {

// Appends `text` as a JSON string, quoted and escaped.
void appendJsonString(std::string &out, const std::string &text);
// Appends a number, null when not finite.
void appendJsonNumber(std::string &out, double value);

void appendModelEvent(std::string &out, const std::string &name, double step,
                      const std::vector<sim::LoggerInfo> &loggers, const tuning::ParameterVector &parameters,
                      const std::vector<std::string> &titles);
void appendSamplesEvent(std::string &out, const sim::SampleRows &rows, uint64_t lost);
void appendStatusEvent(std::string &out, long long steps, long long overruns, uint64_t lost);
void appendParamEvent(std::string &out, const std::string &name, double value, long long step);
void appendEndEvent(std::string &out, long long steps);

}  // namespace hostsim::live
