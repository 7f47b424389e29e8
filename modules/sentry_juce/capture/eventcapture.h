#pragma once

#include <sentry/Value.h>

#include <utility>
#include <vector>

/*  The capture road behind Sentry::captureWithMinidump: the dump written on the caller's
    thread becomes an attachment, and a pool job captures the event and uploads its attachments
    to the event's attachment endpoint, before the transport's own job sends the event.
*/

/** A part of an attachment upload: its name (form name and file name) and its bytes. */
using Attachment = std::pair<juce::String, juce::MemoryBlock>;

/** A file that becomes an attachment under this name when it can be read whole. */
using FileToAttach = std::pair<juce::String, juce::File>;

/** The onWritten of a capture's minidump: queues captureAndSendAttachments with the dump's
    bytes, if it could be read.
*/
void attachMinidumpAndCapture (const sentry::Value& event, const juce::File& minidump);

/** On the pool's thread: captures the event (which queues its send job) and uploads the
    attachments for it.
*/
void captureAndSendAttachments (const sentry::Value& event, const std::vector<Attachment>& attachments);

/** On the pool's thread: uploads, in one multipart request, the given attachments, then the
    readable files, then the readable attachments of the client's options. Sends nothing when
    the options hold no attachment.
*/
void sendAttachments (sentry_uuid_t eventId, std::vector<FileToAttach> files, std::vector<Attachment> attachments);
