// Owned OpenSSL objects: each freed by its own free function when the owner
// dies.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

namespace trust {

template <typename T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* object) const { Free(object); }
};

using X509Owned = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using X509StoreOwned = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE, X509_STORE_free>>;
using SslCtxOwned = std::unique_ptr<SSL_CTX, OpenSslFree<SSL_CTX, SSL_CTX_free>>;
using SslOwned = std::unique_ptr<SSL, OpenSslFree<SSL, SSL_free>>;
using X509LookupMethodOwned = std::unique_ptr<X509_LOOKUP_METHOD, OpenSslFree<X509_LOOKUP_METHOD, X509_LOOKUP_meth_free>>;

}  // namespace trust
