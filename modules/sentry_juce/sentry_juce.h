/*******************************************************************************
 The block below describes the properties of this module, and is read by
 the Projucer and JUCE's CMake support to work out how to build it.

 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 sentry_juce
  vendor:             Morvane Audio
  version:            1.2.103
  name:               Sentry crash and assertion reporting
  description:        Log file, failed-check hook, crash handler, crash reports and event capture for a plug-in.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core juce_events juce_data_structures juce_gui_basics juce_audio_processors

 END_JUCE_MODULE_DECLARATION

*******************************************************************************/

#pragma once
#define SENTRY_JUCE_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sentry.h>

#include <atomic>
#include <optional>

#include "assertion/failedassertion.h"
#include "sentry/logexcerpt.h"
#include "sentry/pendingjobs.h"
#include "sentry/tosentryvalue.h"
#include "sentry/machinedescription.h"
#include "sentry/sentry.h"
#include "crashreport/crashreportpage.h"
#include "network/wellformedutf8.h"
#include "network/cancellablewebrequest.h"
#include "network/urlencodedform.h"
#include "crashreport/userfeedbackaddress.h"
#include "transport/backgroundtransport.h"
#include "capture/eventcapture.h"
#include "assertion/sentryassert.h"
#include "feedback/throbbersegment.h"
#include "feedback/boundedjson.h"
#include "feedback/userfeedbackdialog.h"
#include "feedback/loadingoverlay.h"
