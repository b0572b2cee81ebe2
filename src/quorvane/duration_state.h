// The duration attributes' forms: a duration text in the form the service
// reads it back in, and two texts compared as the durations the service holds
// them as.
//
// Pure functions, safe from any thread. An unparsable text is never an error
// here (validation reports it): its form is a marker text naming the problem.
#pragma once

#include <string>

#include "framework/resource_data.h"
#include "framework/value.h"

namespace quorvane {

// A duration text as whole seconds (fraction dropped toward zero) followed by
// "s", the form the service gives back; an unparsable text gives
// "<unable to normalize time duration %s: %v>", a non-text
// "<unable to normalize duration on %#v>".
std::string normalizeTimeDurationStringToSeconds(const framework::Value& v);
// A number of seconds as the service holds it (single precision), in the
// shortest plain decimal text that reads back as that number, followed by "s":
// 2.5 -> "2.5s", 60 -> "60s".
std::string secondsText(float seconds);
// A duration text as secondsText gives it for the number the service will
// hold ("2500ms" -> "2.5s", "1m" -> "60s"), the form read back; unparsable
// texts and non-texts as above.
std::string normalizeTimeDurationStringToFractionalSeconds(const framework::Value& v);
// Difference suppression: true when both texts parse as equal durations.
bool suppressEquivalentTimeDurations(const std::string& key, const std::string& oldValue,
                                     const std::string& newValue, const framework::ResourceData* d);

// Equivalence: two durations of the same whole seconds ("1m", "60s", "60.5s").
bool sameWholeSeconds(const framework::Value& a, const framework::Value& b);
// Equivalence: two durations the service holds as the same single-precision
// count of seconds ("2500ms", "2.5s").
bool sameSeconds(const framework::Value& a, const framework::Value& b);

}  // namespace quorvane
