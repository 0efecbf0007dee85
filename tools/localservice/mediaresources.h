#ifndef MEDIARESOURCES_H
#define MEDIARESOURCES_H

#include "resourcehandler.h"

//! Everything outside "/1.1/" that clients fetch without signing: avatars
//! ("/profile_images/..."), uploaded media ("/media/..."), short links ("/t/<code>"),
//! image-sharing pictures at the paths of the services' templates ("/show/large/<id>",
//! "/show/mini/<id>", "/<id>:iphone", "/<id>:small", "/p/img/<id>_m.jpg",
//! "/p/img/<id>_s.jpg"), direct pictures ("/pictures/<name>") and a picture store that
//! redirects point at ("/cdn/<name>").
//!
//! Picture ids that contain "missing" answer 404; ids that begin with "moved" answer 302
//! with a scheme-relative "Location" into "/cdn/".
class MediaResources : public ResourceHandler {
public:
    //! True for paths this handler serves (they need no signature).
    static bool isMediaPath(const QByteArray& path);
    bool handle(const RequestContext& context, HttpResponse* response) override;

private:
    static HttpResponse picture(
        const RequestContext& c, const QString& id, int width, int height, const QString& format);
    static HttpResponse pictureNotFound();
};

#endif // MEDIARESOURCES_H
