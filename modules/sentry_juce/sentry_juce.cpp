#ifdef SENTRY_JUCE_H_INCLUDED
 /* When you add this cpp file to your project, you mustn't include it in a file where you've
    already included any other headers - just put it inside a file on its own, possibly with your config
    flags preceding it, but don't include anything else. That also includes avoiding any automatic prefix
    header files that the compiler may be using.
 */
 #error "Incorrect use of JUCE cpp file"
#endif

#include "sentry_juce.h"

#include "assertion/failedassertion.cpp"
#include "sentry/logexcerpt.cpp"
#include "sentry/pendingjobs.cpp"
#include "sentry/tosentryvalue.cpp"
#include "sentry/machinedescription.cpp"
#include "sentry/sentry.cpp"
#include "crash/crashreportthread.cpp"
#include "crash/earliersignalhandlers.cpp"
#include "crash/latersignalhandlers.cpp"
#include "crash/minidumpwriterturn.cpp"
#include "crash/crashhandler.cpp"
#include "crashreport/userfeedbackaddress.cpp"
#include "crashreport/crashreportpage.cpp"
#include "network/wellformedutf8.cpp"
#include "network/cancellablewebrequest.cpp"
#include "network/urlencodedform.cpp"
#include "feedback/throbbersegment.cpp"
#include "feedback/boundedjson.cpp"
#include "feedback/loadingoverlay.cpp"
#include "feedback/userfeedbackdialog.cpp"
#include "transport/backgroundtransport.cpp"
#include "capture/eventcapture.cpp"
