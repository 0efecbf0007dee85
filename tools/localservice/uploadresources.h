#ifndef UPLOADRESOURCES_H
#define UPLOADRESOURCES_H

#include "resourcehandler.h"

class UploadStore;

//! The upload resources: "media/upload.json" (a simple multipart upload, or the chunked
//! commands INIT, APPEND, FINALIZE and STATUS) and "media/metadata/create.json" (alt
//! text, a JSON body).
//!
//! Chunked uploads are checked as the service checks them: the type and size against the
//! category's limit at INIT, segments strictly in order and never more bytes than
//! announced at APPEND, every byte received at FINALIZE. Videos and GIFs then go through
//! processing ("pending", "in_progress", then "succeeded" or "failed"), answered by STATUS.
class UploadResources : public ResourceHandler {
public:
    bool handle(const RequestContext& context, HttpResponse* response) override;

private:
    static HttpResponse simple(const RequestContext& c);
    static HttpResponse init(const RequestContext& c);
    static HttpResponse append(const RequestContext& c);
    static HttpResponse finalize(const RequestContext& c);
    static HttpResponse status(const RequestContext& c);
    static HttpResponse metadata(const RequestContext& c);
    //! The "media" part of a multipart body (or the base64 "media_data" item).
    static bool mediaBytes(const RequestContext& c, QByteArray* bytes);
    static QJsonObject describe(const UploadStore* store, const QString& id);
};

#endif // UPLOADRESOURCES_H
