/*
 * Holds the fixed texts the extension shows: whole HTML pages for its own error, waiting and
 * refusal answers, and short messages without markup. The pages are printf formats, so a literal
 * percent sign is doubled in them, and the arguments must match the placeholders in number, order
 * and type, which the compiler may not check when the format comes through a pointer. Changing a
 * placeholder therefore means changing the calls that fill it. The constants are inline, so every
 * source file that includes them shares one definition.
 */
#pragma once
// The extension's own texts. 103 to 107 are printf formats.
namespace strings {

inline constexpr const char* description = "QLISAPI Extension";  // 102

// Takes no arguments but still has to pass through printf formatting, or the browser would get
// width="100%%" as it stands.
inline constexpr const char* unavailable =  // 103
    "<html>\n<head>\n<title>Quellon</title>\n</head>\n\n<body>\n<p>\n<br>\n<br>\n<br>\n<br>\n<br>\n</p>\n\n"
    "<div align=\"center\">\n<center>\n<table border=\"1\" width=\"400\" bgcolor=\"#C0C0C0\" bordercolor=\"#000000\" "
    "cellspacing=\"1\" cellpadding=\"10\">\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" "
    "bordercolordark=\"#808080\" align=\"center\">\n<font face=\"Arial\"><strong><big>Information</big></font></strong>\n"
    "</td>\n</tr>\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" bordercolordark=\"#808080\" align=\"center\">\n"
    "<font face=\"Arial\"><strong><small>The Information system on the web server is temporarily unavailable.<br>Try to "
    "connect later please.</small></font></strong>\n</td>\n</tr>\n</table>\n</center>\n</div>\n\n</body>\n</html>\n";

// The message is a C string, the code an unsigned int and the step an int. The code is padded to
// eight hex digits, so 5 shows as 0x00000005.
inline constexpr const char* exception =  // 104: message, code, step
    "<html>\n<head>\n<title>Quellon</title>\n</head>\n\n<body>\n<p>\n<br>\n<br>\n<br>\n<br>\n<br>\n</p>\n\n"
    "<div align=\"center\">\n<center>\n<table border=\"1\" width=\"400\" bgcolor=\"#C0C0C0\" bordercolor=\"#000000\" "
    "cellspacing=\"1\" cellpadding=\"10\">\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" "
    "bordercolordark=\"#808080\" align=\"center\">\n<font face=\"Arial\"><strong><big>Exception</big></font></strong>\n"
    "</td>\n</tr>\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" bordercolordark=\"#808080\" align=\"center\">\n"
    "<font face=\"Arial\"><strong><small>%s<br>(hr = 0x%08X, step = %d)</small></font></strong>\n</td>\n</tr>\n"
    "</table>\n</center>\n</div>\n\n</body>\n</html>\n";

// Has no message or code to show, so the step is the one argument. Passing the argument list of
// the exception page would print the message pointer as the step.
inline constexpr const char* unknownException =  // 105: step
    "<html>\n<head>\n<title>Quellon</title>\n</head>\n\n<body>\n<p>\n<br>\n<br>\n<br>\n<br>\n<br>\n</p>\n\n"
    "<div align=\"center\">\n<center>\n<table border=\"1\" width=\"400\" bgcolor=\"#C0C0C0\" bordercolor=\"#000000\" "
    "cellspacing=\"1\" cellpadding=\"10\">\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" "
    "bordercolordark=\"#808080\" align=\"center\">\n<font face=\"Arial\"><strong><big>Exception</big></font></strong>\n"
    "</td>\n</tr>\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" bordercolordark=\"#808080\" align=\"center\">\n"
    "<font face=\"Arial\"><strong><small>An unknown exception has occured<br>(step = %d)</small></font></strong>\n</td>\n"
    "</tr>\n</table>\n</center>\n</div>\n\n</body>\n</html>\n";

// The refresh tag makes the browser load the given URL after 7 seconds, with no script needed. The
// 7 is part of the text, so a different delay means editing it here.
inline constexpr const char* waiting =  // 106: URL
    "<html>\n<head>\n<title>Quellon</title>\n<meta http-equiv=\"refresh\" content=\"7, %s\">\n</head>\n\n<body>\n<p>\n"
    "<br>\n<br>\n<br>\n<br>\n<br>\n</p>\n\n<div align=\"center\">\n<center>\n<table border=\"1\" width=\"400\" "
    "bgcolor=\"#C0C0C0\" bordercolor=\"#000000\" cellspacing=\"1\" cellpadding=\"10\">\n<tr>\n<td width=\"100%%\" "
    "bordercolorlight=\"#FFFFFF\" bordercolordark=\"#808080\" align=\"center\">\n<font face=\"Arial\"><strong><small>Wait "
    "please, loading data...</small></strong></font>\n</td>\n</tr>\n</table>\n</center>\n</div>\n\n</body>\n</html>\n";

// Not in the numbered range above, yet its percent signs are doubled too, so it needs the same
// formatting pass, without arguments.
inline constexpr const char* forbidden =  // a post that another site's page sent
    "<html>\n<head>\n<title>Quellon</title>\n</head>\n\n<body>\n<p>\n<br>\n<br>\n<br>\n<br>\n<br>\n</p>\n\n"
    "<div align=\"center\">\n<center>\n<table border=\"1\" width=\"400\" bgcolor=\"#C0C0C0\" bordercolor=\"#000000\" "
    "cellspacing=\"1\" cellpadding=\"10\">\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" "
    "bordercolordark=\"#808080\" align=\"center\">\n<font face=\"Arial\"><strong><big>Forbidden</big></font></strong>\n"
    "</td>\n</tr>\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" bordercolordark=\"#808080\" align=\"center\">\n"
    "<font face=\"Arial\"><strong><small>The request came from a page of another site and was refused.<br>Open the "
    "application's own page and try again please.</small></font></strong>\n</td>\n</tr>\n</table>\n</center>\n</div>\n\n"
    "</body>\n</html>\n";

// %llu reads an unsigned long long, and variable arguments are not converted to fit, so a size_t
// bound has to be cast first. With a bound of 65536 the page says "more than 65536 bytes", which
// agrees with PostedFieldLonger: a field of exactly the bound is not too long.
inline constexpr const char* fieldTooLong =  // a posted field beyond the host's bound: the bound in bytes
    "<html>\n<head>\n<title>Quellon</title>\n</head>\n\n<body>\n<p>\n<br>\n<br>\n<br>\n<br>\n<br>\n</p>\n\n"
    "<div align=\"center\">\n<center>\n<table border=\"1\" width=\"400\" bgcolor=\"#C0C0C0\" bordercolor=\"#000000\" "
    "cellspacing=\"1\" cellpadding=\"10\">\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" "
    "bordercolordark=\"#808080\" align=\"center\">\n<font face=\"Arial\"><strong><big>Too large</big></font></strong>\n"
    "</td>\n</tr>\n<tr>\n<td width=\"100%%\" bordercolorlight=\"#FFFFFF\" bordercolordark=\"#808080\" align=\"center\">\n"
    "<font face=\"Arial\"><strong><small>A field of the form holds more than %llu bytes, more than the server takes.<br>"
    "Shorten it and send the form again please.</small></font></strong>\n</td>\n</tr>\n</table>\n</center>\n</div>\n\n"
    "</body>\n</html>\n";

// The key is passed as a C string, so a std::string needs c_str().
inline constexpr const char* noHolder = "Cannot get Quellon Holder (AppKey='%s').";  // 107
// This text and the next hold no placeholders or percent signs, so they read the same with or
// without formatting.
inline constexpr const char* noSession = "Cannot get Quellon Session.";                // 108
inline constexpr const char* noResponse = "Cannot get a response from Quellon Session.";  // 109

}  // namespace strings
