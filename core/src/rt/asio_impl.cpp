// The compiled part of Asio, built once for the whole tree (every other file
// includes the headers with ASIO_SEPARATE_COMPILATION). Its TLS part is in
// asio_ssl_impl.cpp, so the two build in parallel.
#include <asio/impl/src.hpp>
