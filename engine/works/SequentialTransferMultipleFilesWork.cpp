/*
 * Turns a list of files into a sequence with one single-file work for each. Create first
 * constructs the parent, sized from the list, and then fills it, so a caller never receives a
 * sequence without its children.
 */
#include "engine/works/SequentialTransferMultipleFilesWork.h"

#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "engine/analytics/WorkLogManager.h"
#include "engine/transfer/TransferWorkInterface.h"
#include "engine/works/TransferSingleFileWork.h"

namespace pmx {

std::shared_ptr<SequentialTransferMultipleFilesWork> SequentialTransferMultipleFilesWork::Create(
    const std::shared_ptr<TransferWorkInterface>& workInterface, const Files& files) {
    std::shared_ptr<SequentialTransferMultipleFilesWork> work(
        new SequentialTransferMultipleFilesWork(workInterface, files));
    // If this throws, the shared pointer above frees the partly filled sequence.
    work->ConstructChildren(files);
    return work;
}

SequentialTransferMultipleFilesWork::SequentialTransferMultipleFilesWork(
    const std::shared_ptr<TransferWorkInterface>& workInterface, const Files& files)
    : TransferWork(workInterface),
      SequentialWork(workInterface->Behavior().logManager.CompletionLogger(true), files.size()) {}

void SequentialTransferMultipleFilesWork::ConstructChildren(const Files& files) {
    if (files.empty()) {
        throw std::logic_error(
            "SequentialTransferMultipleFilesWork constructed with empty cluster");
    }
    // The order of the list becomes the order of transfer. Duplicates are not filtered: a file
    // listed twice gets two works.
    for (const std::shared_ptr<const FileManifest>& file : files) {
        AddWorkToSequence(TransferSingleFileWork::Create(WorkInterface(), file));
    }
}

void SequentialTransferMultipleFilesWork::Describe(boost::property_tree::ptree& tree) const {
    tree.put("name", "SequentialTransferMultipleFilesWork");
    DescribeTransfer(tree, true);
}

}  // namespace pmx
