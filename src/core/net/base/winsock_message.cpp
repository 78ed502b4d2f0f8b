/*
 * Holds the table of socket error numbers with their texts, and turns POSIX errno values and
 * getaddrinfo codes into those numbers. Both mapping functions return numbers that have rows in
 * kWinsockMessage, so a report can look up the text. There is one exception: an errno value
 * without a counterpart comes out as 20000 + errno and is left out of the table.
 * SocketErrorFromLookup hands EAI_SYSTEM results to SocketErrorFromErrno. The table is constant
 * and the functions keep no state.
 */
#include "core/net/base/winsock_message.h"

#include <netdb.h>
#include <cerrno>

namespace pellora {

namespace {

// Rows are in ascending number order, with the catch-all row 0 last. The numbers returned by the
// functions below, including the kErr constants, refer to these rows.
constexpr TWinsockMessage kWinsockMessage[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Wrong protocol type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unavailable"},
    {10092, "Incompatible version of WINSOCK.DLL"},
    {10093, "Successful WSAStartup not yet performed"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable error: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
    {0, "Unrecognized error code"},
};

}  // namespace

// The span covers the whole array, catch-all row included.
std::span<const TWinsockMessage> WinsockMessage() {
  return kWinsockMessage;
}

int32_t SocketErrorFromErrno(int err) {
  switch (err) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
      return 10013;
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
      return 10024;
    case EAGAIN:
      // Both "try again" errno values mean the same thing to callers: the operation would block.
      return kErrWouldBlock;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
      return kErrWouldBlock;
#endif
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return 10053;
    case ECONNRESET:
      return 10054;
    case ENOBUFS:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return kErrNotConnected;
    case ESHUTDOWN:
      return 10058;
    // A write on a closed pipe and a shut-down socket both report "Can't send after socket
    // shutdown".
    case EPIPE:
      return 10058;
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return 10060;
    case ECONNREFUSED:
      return kErrConnRefused;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return 10065;
    case ENOTEMPTY:
      return 10066;
    case EUSERS:
      return 10068;
    case EDQUOT:
      return 10069;
    case ESTALE:
      return 10070;
    case EREMOTE:
      return 10071;
    default:
      // Example: errno 200 becomes 20200. This keeps it apart from every row in the table.
      return 20000 + err;
  }
}

int32_t SocketErrorFromLookup(int gai_code, int err) {
  switch (gai_code) {
    // Success stays 0, so callers can test the result like a lookup code.
    case 0:
      return 0;
    case EAI_NONAME:
      return kErrHostNotFound;
    case EAI_AGAIN:
      // A temporary lookup failure is reported with the "Non-Authoritative Host not found" row.
      return 11002;
    case EAI_FAIL:
      return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return 11004;
#endif
    case EAI_ADDRFAMILY:
      return 11004;
    case EAI_SYSTEM:
      // With EAI_SYSTEM the cause is in errno, which the caller passes as err.
      return SocketErrorFromErrno(err);
    default:
      // Any other lookup code is reported as host not found.
      return kErrHostNotFound;
  }
}

}  // namespace pellora
