// The compiled part of Asio's TLS layer (see asio_impl.cpp).
#include <asio/ssl/impl/src.hpp>
