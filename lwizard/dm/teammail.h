// DM wizard: the project-team notice, sent by mail.
#pragma once

#include "port/coll.h"
#include "port/cstring.h"

// Sends `text` as one message to every address of `recipients` (in list
// order; null is an empty list) and to the current user's login name, over
// SMTP: the mail host is $GDM_MAIL_HOSTNAME, else this machine's host name;
// the port is the leading decimal digits of $GDM_MAIL_PORTNUM, else 25.
// Every wait on the server (connecting, each reply) is bounded by
// $GDM_MAIL_TIMEOUT seconds (a decimal number, fractions allowed; default 30).
//
// `text` has line-feed line ends; its first line, "SUBJECT: ..." as the team
// page composes it, is a header field of the message and the rest is the
// body, which arrives unchanged. The message also gets From (the login
// name), To (every recipient), Date and Message-ID fields.
//
// Nothing is sent when an address holds a line break, another control
// character or an angle bracket. Every failure is shown to the user in one
// error box, with the server's own reply when it refused something; the
// caller learns nothing of the outcome. With neither a mail host nor a
// readable host name nothing is sent and nothing is shown.
void SendTeamMail(CString text, CStringList* recipients);
