// DM wizard: the project-team notice, sent by mail.
#pragma once

#include "port/coll.h"
#include "port/cstring.h"

// Sends `text` as one message to every address of `recipients` (in list
// order; null is an empty list) and to the current user's login name, over
// SMTP: the mail host is $GDM_MAIL_HOSTNAME, else this machine's host name;
// the port is the leading decimal digits of $GDM_MAIL_PORTNUM, else 25.
// The whole conversation (connecting, every command and reply) ends within
// $GDM_MAIL_TIMEOUT seconds (a decimal number, fractions allowed; default
// 30), and so does each wait.
//
// The client greets with EHLO, and with HELO when the server refuses that.
// `text` has line-feed line ends; its first line, "SUBJECT: ..." as the team
// page composes it, is a header field of the message and the rest is the
// body. The message also gets From (the login name), To (every recipient the
// server accepted), Date, Message-ID and MIME fields: UTF-8 text, sent as
// 8-bit (BODY=8BITMIME) when it holds non-ASCII characters and the server
// offers 8BITMIME, as quoted-printable when it does not or when a line is
// longer than mail allows; a header value that is not ASCII or too long for
// a line goes as RFC 2047 encoded words. No line of the message is longer
// than 998 characters.
//
// Every address the server accepts gets the notice. An address that holds a
// line break, another control character or an angle bracket, or non-ASCII
// characters where the server does not offer SMTPUTF8, is left out, and so
// is one the server refuses; all of them are named in one error box
// (refusals with the server's reply). Every other failure is shown in that
// box too; the caller learns nothing of the outcome. With neither a mail
// host nor a readable host name nothing is sent and nothing is shown.
void SendTeamMail(CString text, CStringList* recipients);

// SendTeamMail with its outcome: TRUE when every recipient got the notice
// (or there was no mail host to send to), FALSE after the error box.
BOOL LwzSendTeamMail(const CString& text, CStringList* recipients);
