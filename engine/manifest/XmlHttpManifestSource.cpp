/*
 * Supplies the parsing step of an HTTP manifest source by handing the stream to the XML reader.
 */
#include "engine/manifest/XmlHttpManifestSource.h"

#include "engine/manifest/ManifestPtreeReader.h"

namespace pmx {

void XmlHttpManifestSource::ReadManifestPtree(std::stringstream& in,
                                              boost::property_tree::ptree& out) {
    ManifestPtreeReader::ReadXml(in, out);
}

}  // namespace pmx
