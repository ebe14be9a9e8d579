// The compiled part of Asio and of its TLS layer, built once for the whole tree
// (every other file includes the headers with ASIO_SEPARATE_COMPILATION).
#include <asio/impl/src.hpp>
#include <asio/ssl/impl/src.hpp>
